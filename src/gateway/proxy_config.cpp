#include "gateway/proxy_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "support/strings.h"

namespace qv {

namespace fs = std::filesystem;

// Starts with an empty configuration, so callers of snapshot() need no null check.
ProxyConfigStore::ProxyConfigStore() : current_(std::make_shared<const ClaudeProxyConfig>()) {}

std::shared_ptr<const ClaudeProxyConfig> ProxyConfigStore::snapshot() const {
  std::shared_lock lock(mu_);
  return current_;
}

void ProxyConfigStore::replace(ClaudeProxyConfig config) {
  // Allocated before locking, which leaves only a pointer swap under the exclusive lock.
  auto next = std::make_shared<const ClaudeProxyConfig>(std::move(config));
  std::unique_lock lock(mu_);
  current_.swap(next);
  // The old snapshot is released after the lock, by `next`'s destructor.
}

ProxyConfigStore& currentProxyConfig() {
  static ProxyConfigStore store;
  return store;
}

Result<fs::path> configFilePath(const Platform& platform) {
  auto home = platform.homeDir();
  if (!home) return fail(home.error());
  return *home / ".qorvane-ai-assistant" / "claude_desktop_proxy.json";
}

std::string normalizeTargetBaseURL(std::string_view target) {
  std::string t = trimRight(trimSpace(target), "/");
  // The slashes go first so that the suffix can match: "host/v1/" becomes "host/v1", and 7 - 3 = 4
  // characters leave "host".
  if (t.size() > 2 && t.ends_with("/v1")) t.resize(t.size() - 3);
  return t;
}

namespace {

std::string errnoText(const std::string& op, const fs::path& path) {
  return op + " " + path.string() + ": " + std::strerror(errno);
}

// The data folder holds tokens and keys, so a new one is private to the user.
Status ensureDataFolder(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail("mkdir " + dir.parent_path().string() + ": " + ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errnoText("mkdir", dir));
  return {};
}

// Replaces the file through a flushed temporary file and a rename, so a crash
// leaves either the old or the new content, never a torn file.
Status replacePrivateFile(const fs::path& path, const std::string& data) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path tmp = path.string() + ".tmp-" + std::to_string(stamp);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoText("open", tmp));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto err = errnoText("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto err = errnoText("sync", tmp);
    ::unlink(tmp.c_str());
    return fail(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto err = errnoText("rename", tmp);
    ::unlink(tmp.c_str());
    return fail(err);
  }
  int dirfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return {};
}

}  // namespace

Status saveAndReloadConfig(ProxyConfigStore& store, const Platform& platform, std::string_view targetBaseURL,
                           std::string_view apiKey, const std::map<std::string, std::string>& modelMap) {
  ClaudeProxyConfig config{normalizeTargetBaseURL(targetBaseURL), std::string(apiKey), modelMap};
  auto path = configFilePath(platform);
  if (!path) return fail(path.error());
  if (auto made = ensureDataFolder(path->parent_path()); !made) return made;
  if (auto written = replacePrivateFile(*path, encode(config, {.indent = 2})); !written) return written;
  store.replace(std::move(config));
  return {};
}

void loadConfig(ProxyConfigStore& store, const Platform& platform) {
  auto path = configFilePath(platform);
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return;
  ClaudeProxyConfig config;
  if (!decode(text.str(), config)) return;
  store.replace(std::move(config));
}

Status SaveAndReloadConfig(const Platform& platform, std::string_view targetBaseURL, std::string_view apiKey,
                           const std::map<std::string, std::string>& modelMap) {
  return saveAndReloadConfig(currentProxyConfig(), platform, targetBaseURL, apiKey, modelMap);
}

void LoadConfig(const Platform& platform) { loadConfig(currentProxyConfig(), platform); }

}  // namespace qv
