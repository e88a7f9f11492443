#include "gateway/gateway_config.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"
#include "files/file_io.h"
#include "support/strings.h"
#include "files/data_folder.h"

namespace qv {

namespace fs = std::filesystem;

// Defined before the constructor and destructor, which destroy the pointer
// to it.
struct GatewayConfigStore::Followed {
  fs::path file;
  os::FileStamp stamp;
  bool seen = false;
};

GatewayConfigStore::GatewayConfigStore() : current_(std::make_shared<const ClaudeProxyConfig>()) {}

std::shared_ptr<const ClaudeProxyConfig> GatewayConfigStore::snapshot() const {
  std::shared_lock lock(mu_);
  return current_;
}

GatewayConfigStore::~GatewayConfigStore() = default;

void GatewayConfigStore::followFile(fs::path file) {
  std::lock_guard lock(followMu_);
  followed_ = std::make_unique<Followed>(Followed{.file = std::move(file)});
}

namespace {

std::optional<ClaudeProxyConfig> readConfigFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  ClaudeProxyConfig config;
  if (!decode(text.str(), config)) return std::nullopt;
  return config;
}

}  // namespace

std::shared_ptr<const ClaudeProxyConfig> GatewayConfigStore::fresh() {
  {
    std::lock_guard lock(followMu_);
    if (followed_) {
      // One stat a request: the file is read again only once it changed.
      if (auto stamp = fileSystem().stampFile(followed_->file);
          stamp && (!followed_->seen || *stamp != followed_->stamp)) {
        followed_->stamp = *stamp;
        followed_->seen = true;
        if (auto config = readConfigFile(followed_->file)) replace(std::move(*config));
      }
    }
  }
  return snapshot();
}

void GatewayConfigStore::replace(ClaudeProxyConfig config) {
  auto next = std::make_shared<const ClaudeProxyConfig>(std::move(config));
  std::unique_lock lock(mu_);
  current_.swap(next);
  // The old snapshot is released after the lock, by `next`'s destructor.
}

GatewayConfigStore& currentGatewayConfig() {
  static GatewayConfigStore store;
  return store;
}

Result<fs::path> configFilePath(const Platform& platform) {
  return dataFilePath(platform, "claude_desktop_proxy.json");
}

Status storeAndActivateConfig(GatewayConfigStore& store, const Platform& platform, std::string_view targetBaseURL,
                           std::string_view apiKey, const std::map<std::string, std::string>& modelMap) {
  ClaudeProxyConfig config{normalizeBaseURL(targetBaseURL), std::string(apiKey), modelMap};
  auto path = configFilePath(platform);
  if (!path) return fail(path.error());
  // Other processes of the program write the data folder too.
  auto held = lockDataFolder(path->parent_path());
  if (!held) return fail(held.error());
  if (auto written = held->replaceFile(path->filename(), encode(config, {.indent = 2})); !written) return written;
  store.replace(std::move(config));
  return {};
}

void activateStoredConfig(GatewayConfigStore& store, const Platform& platform) {
  auto path = configFilePath(platform);
  if (!path) return;
  if (auto config = readConfigFile(*path)) store.replace(std::move(*config));
}

Status SaveAndReloadConfig(const Platform& platform, std::string_view targetBaseURL, std::string_view apiKey,
                           const std::map<std::string, std::string>& modelMap) {
  return storeAndActivateConfig(currentGatewayConfig(), platform, targetBaseURL, apiKey, modelMap);
}

void LoadConfig(const Platform& platform) { activateStoredConfig(currentGatewayConfig(), platform); }

}  // namespace qv
