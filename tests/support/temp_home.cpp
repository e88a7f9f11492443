#include "support/temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::testing {

TempHome::TempHome(bool withWindowsFolders) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = tmpl;
  setEnv("HOME", home_.string());
  if (withWindowsFolders) {
    setEnv("APPDATA", (home_ / "AppData" / "Roaming").string());
    setEnv("LOCALAPPDATA", (home_ / "AppData" / "Local").string());
    setEnv("ProgramFiles", (home_ / "Program Files").string());
    setEnv("ProgramFiles(x86)", (home_ / "Program Files (x86)").string());
    std::filesystem::create_directories(home_ / "AppData" / "Roaming");
    std::filesystem::create_directories(home_ / "AppData" / "Local");
  } else {
    for (const char* n : {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) setEnv(n, std::nullopt);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::error_code ec;
  std::filesystem::permissions(home_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(home_, ec);
}

void TempHome::setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

std::filesystem::path TempHome::write(const std::filesystem::path& relative, const std::string& content) {
  auto p = relative.is_absolute() ? relative : home_ / relative;
  writeFile(p, content);
  return p;
}

std::string TempHome::read(const std::filesystem::path& relative) const {
  return readFile(relative.is_absolute() ? relative : home_ / relative);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned fileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace qv::testing
