#include "testing/temp_home.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/utf8_path.h"
#include "platform/instance_lock.h"
#include "platform/process_control.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv::testing {

namespace {

// A new, empty folder of a random name under the system's temporary folder.
std::filesystem::path makeTempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "qv-home-";
    for (int i = 0; i < 10; ++i) name += digits[random() % 36];
    auto dir = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
      return dir;
    }
  }
  throw std::runtime_error("cannot create a temporary home folder");
}

}  // namespace

TempHome::TempHome(bool withWindowsFolders) : home_(makeTempFolder()), env_(environment()), useEnv_(env_) {
  // HOME is the home on POSIX, USERPROFILE on Windows.
  setEnv("HOME", pathToUTF8(home_));
  setEnv("USERPROFILE", pathToUTF8(home_));
  // DeepSeek Harness's data folder stays in the home unless a test moves it.
  setEnv("DSH_HOME", std::nullopt);
  if (withWindowsFolders) {
    setEnv("APPDATA", pathToUTF8(home_ / "AppData" / "Roaming"));
    setEnv("LOCALAPPDATA", pathToUTF8(home_ / "AppData" / "Local"));
    setEnv("ProgramFiles", pathToUTF8(home_ / "Program Files"));
    setEnv("ProgramFiles(x86)", pathToUTF8(home_ / "Program Files (x86)"));
    std::filesystem::create_directories(home_ / "AppData" / "Roaming");
    std::filesystem::create_directories(home_ / "AppData" / "Local");
  } else {
    for (const char* n : {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) setEnv(n, std::nullopt);
  }
}

TempHome::~TempHome() {
  // A background gateway started from this home ends with it.
  if (auto holder = instanceLockHolder(dataDir() / "gateway.lock"); holder && *holder > 0) {
    endProcess(*holder);
    for (int i = 0; i < 50 && instanceLockHolder(dataDir() / "gateway.lock"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::error_code ec;
  std::filesystem::permissions(home_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(home_, ec);
}

void TempHome::setEnv(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

std::filesystem::path TempHome::write(const std::filesystem::path& relative, const std::string& content) {
  // In the system's own form: "a/b" names home\a\b on Windows, as a path
  // the program builds or finds there would.
  auto p = relative.is_absolute() ? relative : home_ / relative;
  p.make_preferred();
  writeFile(p, content);
  return p;
}

std::string TempHome::read(const std::filesystem::path& relative) const {
  return readFile(relative.is_absolute() ? relative : home_ / relative);
}

std::string shownPath(std::string path) {
#ifdef _WIN32
  for (auto& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned fileMode(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return 0;
  return static_cast<unsigned>(st.permissions()) & 07777;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
#endif
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace qv::testing
