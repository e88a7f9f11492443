// The vendor's remote configuration document: the newest version, the
// support contacts and the promotion banner, read by every installed copy.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace qv {

struct VersionConfig {
  std::string Latest;
  std::string MinSupported;
  bool Force = false;
  std::string DownloadURL;
  std::string MacDownloadURL;  // read, never used by this program
  std::string SHA256;
  std::string MacSHA256;  // read, never used by this program
  std::string Changelog;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("latest", &VersionConfig::Latest),
        field("min_supported", &VersionConfig::MinSupported),
        field("force", &VersionConfig::Force),
        field("download_url", &VersionConfig::DownloadURL),
        field("mac_download_url", &VersionConfig::MacDownloadURL),
        field("sha256", &VersionConfig::SHA256),
        field("mac_sha256", &VersionConfig::MacSHA256),
        field("changelog", &VersionConfig::Changelog),
    };
  }
};

struct SupportConfig {
  std::string Headline;
  std::string Subtitle;
  std::string QQGroupTitle;
  std::string QQGroupTag;
  std::string QQGroupDesc;
  std::vector<std::string> QQGroupBullets;
  std::string QQGroupNote;
  std::string QQGroupQRURL;
  std::string QQGroupNumber;
  std::string QQPersonalTitle;
  std::string QQPersonalTag;
  std::string QQPersonalDesc;
  std::vector<std::string> QQPersonalBullets;
  std::string QQPersonalNote;
  std::string QQPersonalQRURL;
  std::string QQPersonalNumber;
  std::string WechatID;
  std::string OnlineHours;

  bool operator==(const SupportConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("headline", &SupportConfig::Headline),
        field("subtitle", &SupportConfig::Subtitle),
        field("qq_group_title", &SupportConfig::QQGroupTitle),
        field("qq_group_tag", &SupportConfig::QQGroupTag),
        field("qq_group_desc", &SupportConfig::QQGroupDesc),
        field("qq_group_bullets", &SupportConfig::QQGroupBullets),
        field("qq_group_note", &SupportConfig::QQGroupNote),
        field("qq_group_qr_url", &SupportConfig::QQGroupQRURL),
        field("qq_group_number", &SupportConfig::QQGroupNumber),
        field("qq_personal_title", &SupportConfig::QQPersonalTitle),
        field("qq_personal_tag", &SupportConfig::QQPersonalTag),
        field("qq_personal_desc", &SupportConfig::QQPersonalDesc),
        field("qq_personal_bullets", &SupportConfig::QQPersonalBullets),
        field("qq_personal_note", &SupportConfig::QQPersonalNote),
        field("qq_personal_qr_url", &SupportConfig::QQPersonalQRURL),
        field("qq_personal_number", &SupportConfig::QQPersonalNumber),
        field("wechat_id", &SupportConfig::WechatID),
        field("online_hours", &SupportConfig::OnlineHours),
    };
  }
};

struct PromoConfig {
  bool Enabled = false;
  std::string Title;
  std::string Description;
  std::string ButtonText;
  std::string TargetTab;

  bool operator==(const PromoConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("enabled", &PromoConfig::Enabled),
        field("title", &PromoConfig::Title),
        field("description", &PromoConfig::Description),
        field("button_text", &PromoConfig::ButtonText),
        field("target_tab", &PromoConfig::TargetTab),
    };
  }
};

struct RemoteConfig {
  VersionConfig Version;
  SupportConfig Support;
  std::optional<PromoConfig> Promo;  // absent or null: the built-in banner

  static constexpr auto jsonFields() {
    return std::tuple{
        field("version", &RemoteConfig::Version),
        field("support", &RemoteConfig::Support),
        field("promo", &RemoteConfig::Promo),
    };
  }
};

// The support texts shown when the document says nothing better.
SupportConfig DefaultSupportConfig();

// The built-in promotion banner (enabled).
PromoConfig DefaultPromoConfig();

// Both defaults in one record: what the page shows until its first update
// check answers, so that the page keeps no copy of its own.
struct SupportDefaults {
  SupportConfig Support;
  PromoConfig Promo;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("support", &SupportDefaults::Support),
        field("promo", &SupportDefaults::Promo),
    };
  }
};

// The document's address on the vendor's static host (a build-time setting).
std::string remoteConfigURL();

// Test twins of the program only (the browser tests' build): read the
// document from `url` instead of the vendor's host; "" restores the setting.
// Called once at start, before any other thread runs; the shipped program
// never calls it.
void overrideRemoteConfigURL(std::string url);

// Time limit for the whole exchange, body included.
inline constexpr std::chrono::seconds kRemoteConfigTimeLimit{8};
// Bytes of the document that are read at most; the rest is never read.
inline constexpr std::size_t kRemoteConfigReadLimit = 2 * 1024 * 1024;

// Reads the document from `url` (trimmed; blank means remoteConfigURL()),
// with a "_t=<unix seconds>" parameter against stale caches. Errors:
// "尚未配置正式远程配置域名" for a URL that contains the placeholder host
// marker (nothing is sent), "远程配置请求失败 (HTTP %d)" for status 400 or
// more, "解析远程配置失败: <reader's text>" for a body that is not a
// document, and the HTTP client's own text when nothing usable arrived.
Result<RemoteConfig> FetchRemoteConfig(const std::string& url);

// Each text member of `remote` that is not blank (taken as sent, untrimmed),
// otherwise the default's; each list of `remote` that has an entry (blank
// entries included), otherwise the default's.
SupportConfig mergeSupportConfig(const SupportConfig& defaults, const SupportConfig& remote);

}  // namespace qv
