// The update check: the remote document merged over the built-in defaults,
// in the one record the page receives.
#pragma once

#include <string>
#include <tuple>

#include "support/json.h"
#include "updater/remote_config.h"

namespace qv {

struct UpdateCheckResult {
  std::string CurrentVersion;
  std::string LatestVersion;
  std::string MinSupported;
  bool HasUpdate = false;
  bool ForceUpdate = false;
  std::string Platform;
  bool SupportsAutoUpdate = false;
  std::string DownloadURL;
  std::string SHA256;
  std::string Changelog;
  bool ConfigLoaded = false;
  std::string ErrorMessage;
  SupportConfig Support;
  PromoConfig Promo;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("current_version", &UpdateCheckResult::CurrentVersion),
        field("latest_version", &UpdateCheckResult::LatestVersion),
        field("min_supported", &UpdateCheckResult::MinSupported),
        field("has_update", &UpdateCheckResult::HasUpdate),
        field("force_update", &UpdateCheckResult::ForceUpdate),
        field("platform", &UpdateCheckResult::Platform),
        field("supports_auto_update", &UpdateCheckResult::SupportsAutoUpdate),
        field("download_url", &UpdateCheckResult::DownloadURL),
        field("sha256", &UpdateCheckResult::SHA256, Omit::Empty),
        field("changelog", &UpdateCheckResult::Changelog),
        field("config_loaded", &UpdateCheckResult::ConfigLoaded),
        field("error_message", &UpdateCheckResult::ErrorMessage, Omit::Empty),
        field("support", &UpdateCheckResult::Support),
        field("promo", &UpdateCheckResult::Promo),
    };
  }
};

// Reads the document at `url` (see FetchRemoteConfig) and reports whether a
// version newer than this one exists and whether it is compulsory, with the
// support texts and banner to show. Never fails: when the document cannot be
// read the defaults come back with config_loaded false and the reason in
// error_message.
UpdateCheckResult CheckForUpdate(const std::string& url);

}  // namespace qv
