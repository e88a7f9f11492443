// The configurator: the custom-path table, installation detection, the
// status self-check and scan, the configure request and the diagnostic
// report. One Engine per application; safe for concurrent calls (the
// custom-path table has its own lock, everything else is per call).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "configurator/catalogue.h"
#include "configurator/status.h"
#include "net/url.h"
#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"
#include "tools/tool.h"

namespace qv {

// The one input of every configure.
struct ConfigureRequest {
  std::string AppID;
  std::string CustomPath;  // stored as the tool's custom path when not blank
  std::string BaseURL;     // with or without "/v1" and trailing slashes
  std::string APIKey;
  std::string ModelName;  // may be empty
  std::vector<std::string> Models;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("app_id", &ConfigureRequest::AppID),         field("custom_path", &ConfigureRequest::CustomPath),
        field("base_url", &ConfigureRequest::BaseURL),     field("api_key", &ConfigureRequest::APIKey),
        field("model_name", &ConfigureRequest::ModelName), field("models", &ConfigureRequest::Models),
    };
  }
};

// The models written when the relay lists none for the key.
inline const std::vector<std::string>& defaultModelList() {
  static const std::vector<std::string> models{"deepseek-chat", "claude-sonnet-4-5", "gpt-5.4"};
  return models;
}

class Engine {
 public:
  explicit Engine(Platform& platform);

  Platform& platform() const { return platform_; }

  // ----- custom paths ("app_paths.json" in the data folder)
  // Merges the stored table into memory; a missing or malformed file
  // returns its error and leaves the table as it was.
  Status loadCustomPaths();
  // Trims the path, stores it under the id (an empty path clears the
  // choice) and writes the whole table; the write's error is returned and
  // the new value stays in memory.
  Status SetCustomPath(const std::string& id, const std::string& path);
  // The custom path when one is set (not blank), else the tool's default.
  std::pair<std::filesystem::path, bool> resolveAppPath(const Tool& tool) const;
  // "~" + the rest for a path that starts with the home folder (byte-exact).
  std::string shortenHomePath(const std::string& path) const;

  // ----- detection
  bool isAppInstalled(const std::filesystem::path& configPath, bool isCustom, const Tool& tool) const;

  // ----- status
  AppConfigStatus buildStatus(const std::string& key, const std::string& baseURL, const Tool& tool) const;
  // (status code, message) of the self-check; never fails.
  std::pair<std::string, std::string> inspectApp(const Tool& tool, const std::filesystem::path& configPath,
                                                 bool exists, const std::string& key) const;
  // Ten records, in catalogue order.
  std::vector<AppConfigStatus> ScanAll(const std::string& key, const std::string& baseURL) const;
  // Fails with "未知应用 ID: %s" for an id that is not in the catalogue.
  Result<AppConfigStatus> CheckOne(const std::string& id, const std::string& key, const std::string& baseURL) const;

  // ----- configure: detect, normalise, write, re-check
  // Fails with "不支持的应用: %s" for an id that is not in the catalogue.
  Result<AppConfigStatus> ConfigureApp(const ConfigureRequest& request);
  // The same for a tool already found (request.AppID is its id).
  Result<AppConfigStatus> ConfigureApp(const Tool& tool, const ConfigureRequest& request);

  // ----- undo: the tool's files back to their first state (stopping and
  // restarting the tool is the caller's); keeps the user's later changes.
  // Fails with "没有可还原的内容：%s 尚未由本程序配置过" when nothing was
  // ever kept for the tool.
  Result<AppConfigStatus> RestoreApp(const std::string& id, const std::string& key, const std::string& baseURL);
  Result<AppConfigStatus> RestoreApp(const Tool& tool, const std::string& key, const std::string& baseURL);
  // The files an undo would change (shortened), while the tool stands
  // configured by the program; empty otherwise.
  std::vector<std::string> restorableFiles(const std::string& id) const;

  // ----- plain-text report for support
  std::string BuildDiagnosticReport(const std::string& key, const std::string& baseURL) const;
  // The report's line on the tool's kept first state.
  std::string firstStateLine(const std::string& id) const;

 private:
  Platform& platform_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> customPaths_;
};

std::unique_ptr<Engine> NewEngine(Platform& platform);

// "<first 7 bytes>••••<last 4 bytes>" for keys longer than 12 bytes,
// "••••" for shorter ones, "" for an empty key.
std::string maskKey(const std::string& key);

}  // namespace qv
