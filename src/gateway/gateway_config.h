// The gateway's configuration: where Claude Desktop's requests go, with
// which key, and which relay model stands in for each Claude model name.
// It lives in "claude_desktop_proxy.json" in the data folder and, while the
// program runs, in one process-wide store that requests copy from.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "net/url.h"
#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

struct ClaudeProxyConfig {
  // Relay origin without a trailing "/" or "/v1"; empty: not configured.
  std::string TargetBaseURL;
  // Sent as the bearer token; empty: the client's own Authorization passes.
  std::string APIKey;
  // Model name asked for by Claude Desktop -> relay model.
  std::map<std::string, std::string> ModelMap;

  static constexpr auto jsonFields() {
    return std::tuple{field("target_base_url", &ClaudeProxyConfig::TargetBaseURL),
                      field("api_key", &ClaudeProxyConfig::APIKey),
                      field("model_map", &ClaudeProxyConfig::ModelMap)};
  }
};

// The configuration requests see. It is replaced whole and never changed in
// place, so a request keeps using the snapshot it took after the lock is
// released. Safe from any thread.
class GatewayConfigStore {
 public:
  GatewayConfigStore();
  ~GatewayConfigStore();
  std::shared_ptr<const ClaudeProxyConfig> snapshot() const;
  void replace(ClaudeProxyConfig config);

  // From now on, fresh() first reloads the store from `file` whenever the
  // file's change time or size differ from the last look (two stat calls),
  // so a file written by another process takes effect at the next request.
  // A missing or undecodable file keeps the configuration as it is.
  void followFile(std::filesystem::path file);
  // snapshot(), after that check when a file is followed.
  std::shared_ptr<const ClaudeProxyConfig> fresh();

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<const ClaudeProxyConfig> current_;

  struct Followed;
  std::mutex followMu_;
  std::unique_ptr<Followed> followed_;
};

// The store the running gateway serves from; empty until configured.
GatewayConfigStore& currentGatewayConfig();

// home/.qorvane-ai-assistant/claude_desktop_proxy.json. Fails when the home
// folder is unknown.
Result<std::filesystem::path> configFilePath(const Platform& platform);

// Normalises the target, writes the file (replacing it through a temporary
// file; data folder created 0700, file 0600) and only then switches `store`
// over. On error the store keeps its old configuration.
Status storeAndActivateConfig(GatewayConfigStore& store, const Platform& platform, std::string_view targetBaseURL,
                           std::string_view apiKey, const std::map<std::string, std::string>& modelMap);

// Replaces the store's configuration with the stored file's, as written (no
// normalisation). A missing, unreadable or undecodable file changes nothing.
void activateStoredConfig(GatewayConfigStore& store, const Platform& platform);

// The same two on the process-wide store.
Status SaveAndReloadConfig(const Platform& platform, std::string_view targetBaseURL, std::string_view apiKey,
                           const std::map<std::string, std::string>& modelMap);
void LoadConfig(const Platform& platform);

}  // namespace qv
