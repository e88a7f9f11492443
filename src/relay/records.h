// The records exchanged with the relay and handed to the page unchanged.
//
// Members that the relay may leave out come in two kinds: "or null" members
// are std::optional and written as null when absent; "left out" members carry
// Omit::Empty so their key is not written at all when absent (an optional) or
// when empty, false or 0 (a plain value).
//
// Every member whose absence means something else to the page than 0 is an
// optional, so the page's rules for "absent" can run: a group without rates
// is billed at 1x, a line without an actual cost is charged its cost, and an
// unknown balance is no low balance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/json.h"

namespace qv {

// ----- sign-in

struct UserProfile {
  // These initial values stay when the relay's answer lacks the key, so a profile without an id
  // arrives as 0 rather than as an undefined number.
  std::int64_t ID = 0;
  std::string Email;
  std::string Username;
  std::optional<double> Balance;  // null when the relay sends none
  std::string Status;

  // The one link between members and JSON keys, serving decoding and encoding alike. A member
  // without an entry here travels in neither direction, and a misspelt key shows up as a default
  // value instead of an error. Renaming the C++ member alone changes nothing for the page.
  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &UserProfile::ID),
        field("email", &UserProfile::Email),
        field("username", &UserProfile::Username),
        field("balance", &UserProfile::Balance),
        field("status", &UserProfile::Status),
    };
  }
};

// The sign-in's answer. An account with two-step verification answers
// without tokens: `RequiresTwoFactor` with the `TempToken` that Login2FA
// finishes the sign-in with, and the masked e-mail to show meanwhile.
struct AuthResult {
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t ExpiresIn = 0;
  std::string TokenType;
  UserProfile User;
  bool RequiresTwoFactor = false;
  std::string TempToken;
  std::string UserEmailMasked;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("access_token", &AuthResult::AccessToken),
        field("refresh_token", &AuthResult::RefreshToken),
        field("expires_in", &AuthResult::ExpiresIn),
        field("token_type", &AuthResult::TokenType),
        field("user", &AuthResult::User),
        field("requires_2fa", &AuthResult::RequiresTwoFactor, Omit::Empty),
        field("temp_token", &AuthResult::TempToken, Omit::Empty),
        field("user_email_masked", &AuthResult::UserEmailMasked, Omit::Empty),
    };
  }
};

// What the relay tells anybody before sign-in ("/api/v1/settings/public").
// Flags the relay does not list stay absent, so the page keeps its usual
// behaviour for them.
struct PublicSettings {
  std::optional<bool> TurnstileEnabled;
  std::optional<bool> TotpEnabled;
  std::string SiteName;
  std::string APIBaseURL;
  std::string DocURL;
  std::string Version;
  std::optional<bool> ModelPlazaEnabled;
  std::optional<bool> ModelPlazaRequireAuth;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("turnstile_enabled", &PublicSettings::TurnstileEnabled, Omit::Empty),
        field("totp_enabled", &PublicSettings::TotpEnabled, Omit::Empty),
        field("site_name", &PublicSettings::SiteName, Omit::Empty),
        field("api_base_url", &PublicSettings::APIBaseURL, Omit::Empty),
        field("doc_url", &PublicSettings::DocURL, Omit::Empty),
        field("version", &PublicSettings::Version, Omit::Empty),
        field("model_plaza_enabled", &PublicSettings::ModelPlazaEnabled, Omit::Empty),
        field("model_plaza_require_auth", &PublicSettings::ModelPlazaRequireAuth, Omit::Empty),
    };
  }
};

// The relay's plain answer about one API key (no envelope).
struct KeyUsageSummary {
  std::string Mode;  // the relay's own text, unrelated to the session's mode
  // Stays false when the answer lacks the key. LoginWithKey decides on the HTTP status and on
  // whether the body decodes, and passes this flag on without looking at it.
  bool IsValid = false;
  std::string Status;
  std::string PlanName;
  std::optional<double> Remaining;  // null when the relay sends none
  std::string Unit;

  // This answer spells "isValid" and "planName" in camel case, unlike the underscore keys of the
  // other records. The texts must stay as they are, or both members silently keep their defaults.
  static constexpr auto jsonFields() {
    return std::tuple{
        field("mode", &KeyUsageSummary::Mode),
        field("isValid", &KeyUsageSummary::IsValid),
        field("status", &KeyUsageSummary::Status),
        field("planName", &KeyUsageSummary::PlanName),
        field("remaining", &KeyUsageSummary::Remaining),
        field("unit", &KeyUsageSummary::Unit),
    };
  }
};

// ----- keys and groups

struct GroupInfo {
  std::int64_t ID = 0;
  std::string Name;
  std::string Platform;
  // A plain value, so an absent rate and a rate of 0 both reach the page as 0.
  // PlazaGroup::RateMultiplier is an optional and keeps the two apart.
  double RateMultiplier = 0;
  std::string Description;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &GroupInfo::ID),
        field("name", &GroupInfo::Name),
        field("platform", &GroupInfo::Platform),
        field("rate_multiplier", &GroupInfo::RateMultiplier),
        field("description", &GroupInfo::Description),
    };
  }
};

// A key together with the group it belongs to, if any. The two group members differ in absence: a
// key without a group is written with "group_id": null and with no "group" key at all.
struct APIKeyItem {
  std::int64_t ID = 0;
  std::string Name;
  std::string Key;
  std::string Status;
  std::optional<std::int64_t> GroupID;
  double Quota = 0;
  double QuotaUsed = 0;
  // An optional text, so a missing expiry is written as null and stays distinct from an empty text
  // sent by the relay.
  std::optional<std::string> ExpiresAt;
  std::optional<GroupInfo> Group;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &APIKeyItem::ID),
        field("name", &APIKeyItem::Name),
        field("key", &APIKeyItem::Key),
        field("status", &APIKeyItem::Status),
        field("group_id", &APIKeyItem::GroupID),
        field("quota", &APIKeyItem::Quota),
        field("quota_used", &APIKeyItem::QuotaUsed),
        field("expires_at", &APIKeyItem::ExpiresAt),
        field("group", &APIKeyItem::Group, Omit::Empty),
    };
  }
};

// ----- usage

struct UsageLogItem {
  std::int64_t ID = 0;
  std::optional<std::int64_t> APIKeyID;
  std::optional<std::int64_t> GroupID;
  std::string Model;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CacheCreationTokens = 0;
  std::int64_t CacheReadTokens = 0;
  std::int64_t TotalTokens = 0;
  double Cost = 0;
  std::optional<double> ActualCost;  // null when absent: the page charges Cost
  std::optional<std::int64_t> DurationMs;  // null when the relay sends none
  // Written as null when missing, not dropped like the two ids, so the page finds the key on every
  // line.
  std::optional<std::int64_t> FirstTokenMs;
  bool Stream = false;
  std::string CreatedAt;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &UsageLogItem::ID),
        field("api_key_id", &UsageLogItem::APIKeyID, Omit::Empty),
        field("group_id", &UsageLogItem::GroupID, Omit::Empty),
        field("model", &UsageLogItem::Model),
        field("input_tokens", &UsageLogItem::InputTokens),
        field("output_tokens", &UsageLogItem::OutputTokens),
        field("cache_creation_tokens", &UsageLogItem::CacheCreationTokens),
        field("cache_read_tokens", &UsageLogItem::CacheReadTokens),
        field("total_tokens", &UsageLogItem::TotalTokens),
        field("cost", &UsageLogItem::Cost),
        field("actual_cost", &UsageLogItem::ActualCost),
        field("duration_ms", &UsageLogItem::DurationMs),
        field("first_token_ms", &UsageLogItem::FirstTokenMs),
        field("stream", &UsageLogItem::Stream),
        field("created_at", &UsageLogItem::CreatedAt),
    };
  }
};

// The page's filter for QueryUsage.
struct UsageQuery {
  // The members are plain values, so a filter the page leaves out and one it sends as 0 or as
  // empty text look the same after decoding. An id of 0 therefore cannot select a particular key
  // or group.
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::string StartDate;
  std::string EndDate;
  std::int64_t APIKeyID = 0;
  std::string Model;
  std::int64_t GroupID = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("page", &UsageQuery::Page),
        field("page_size", &UsageQuery::PageSize),
        field("start_date", &UsageQuery::StartDate),
        field("end_date", &UsageQuery::EndDate),
        field("api_key_id", &UsageQuery::APIKeyID),
        field("model", &UsageQuery::Model),
        field("group_id", &UsageQuery::GroupID),
    };
  }
};

struct UsageQueryResult {
  // Having no Omit::Empty, an empty list is written as [], and the page can loop over it without
  // testing for null.
  std::vector<UsageLogItem> Items;  // a list even when the relay sends none
  std::int64_t Total = 0;
  std::int64_t Page = 0;      // as requested, not as the relay reports it
  std::int64_t PageSize = 0;  // as requested

  static constexpr auto jsonFields() {
    return std::tuple{
        field("items", &UsageQueryResult::Items),
        field("total", &UsageQueryResult::Total),
        field("page", &UsageQueryResult::Page),
        field("page_size", &UsageQueryResult::PageSize),
    };
  }
};

// ----- redeem

// The relay answers either this short record or the code's own record,
// whose type is "balance" (value in USD), "concurrency" (value: extra
// parallel requests) or "subscription" (the plan's group for validity_days).
struct RedeemResult {
  std::string Message;
  std::string Type;
  double Value = 0;
  std::optional<double> NewBalance;
  std::optional<std::int64_t> GroupID;
  std::int64_t ValidityDays = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("message", &RedeemResult::Message),
        field("type", &RedeemResult::Type),
        field("value", &RedeemResult::Value),
        field("new_balance", &RedeemResult::NewBalance, Omit::Empty),
        field("group_id", &RedeemResult::GroupID, Omit::Empty),
        field("validity_days", &RedeemResult::ValidityDays, Omit::Empty),
    };
  }
};

// ----- subscriptions, announcements, usage totals

// One limit window of a plan, in USD.
struct SubscriptionWindow {
  double LimitUSD = 0;
  double UsedUSD = 0;
  double RemainingUSD = 0;
  std::optional<std::string> ResetsAt;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("limit_usd", &SubscriptionWindow::LimitUSD),
        field("used_usd", &SubscriptionWindow::UsedUSD),
        field("remaining_usd", &SubscriptionWindow::RemainingUSD),
        field("resets_at", &SubscriptionWindow::ResetsAt),
    };
  }
};

// An active plan; a window without a limit is left out.
struct SubscriptionItem {
  std::int64_t ID = 0;
  std::int64_t GroupID = 0;
  std::string GroupName;
  std::string Status;
  std::optional<std::string> ExpiresAt;
  std::optional<SubscriptionWindow> Daily;
  std::optional<SubscriptionWindow> Weekly;
  std::optional<SubscriptionWindow> Monthly;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &SubscriptionItem::ID),
        field("group_id", &SubscriptionItem::GroupID),
        field("group_name", &SubscriptionItem::GroupName),
        field("status", &SubscriptionItem::Status),
        field("expires_at", &SubscriptionItem::ExpiresAt),
        field("daily", &SubscriptionItem::Daily, Omit::Empty),
        field("weekly", &SubscriptionItem::Weekly, Omit::Empty),
        field("monthly", &SubscriptionItem::Monthly, Omit::Empty),
    };
  }
};

struct Announcement {
  std::int64_t ID = 0;
  std::string Title;
  std::string Content;
  std::string NotifyMode;  // "popup" or "silent"
  std::optional<std::string> ReadAt;  // null while unread
  std::optional<std::string> CreatedAt;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &Announcement::ID),
        field("title", &Announcement::Title),
        field("content", &Announcement::Content),
        field("notify_mode", &Announcement::NotifyMode),
        field("read_at", &Announcement::ReadAt),
        field("created_at", &Announcement::CreatedAt),
    };
  }
};

// The relay's totals for a whole date range.
struct UsageStats {
  std::int64_t TotalRequests = 0;
  std::int64_t TotalInputTokens = 0;
  std::int64_t TotalOutputTokens = 0;
  std::int64_t TotalCacheTokens = 0;
  std::int64_t TotalTokens = 0;
  double TotalCost = 0;
  double TotalActualCost = 0;
  double AverageDurationMs = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("total_requests", &UsageStats::TotalRequests),
        field("total_input_tokens", &UsageStats::TotalInputTokens),
        field("total_output_tokens", &UsageStats::TotalOutputTokens),
        field("total_cache_tokens", &UsageStats::TotalCacheTokens),
        field("total_tokens", &UsageStats::TotalTokens),
        field("total_cost", &UsageStats::TotalCost),
        field("total_actual_cost", &UsageStats::TotalActualCost),
        field("average_duration_ms", &UsageStats::AverageDurationMs),
    };
  }
};

// ----- model plaza (the model price list)

// One context-length tier of a price.
struct PlazaPriceInterval {
  std::int64_t MinTokens = 0;
  // An open-ended tier starting at 200000 is written with "min_tokens": 200000 and "max_tokens":
  // null. A plain 0 here would read as an upper bound of 0.
  std::optional<std::int64_t> MaxTokens;  // absent: no upper bound
  std::string TierLabel;
  // For this and the four prices below, null says that the tier names no such price, while 0 is a
  // price of nothing. Code using them must test for absence before calculating.
  std::optional<double> InputPrice;
  std::optional<double> OutputPrice;
  std::optional<double> CacheWritePrice;
  std::optional<double> CacheReadPrice;
  std::optional<double> PerRequestPrice;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("min_tokens", &PlazaPriceInterval::MinTokens),
        field("max_tokens", &PlazaPriceInterval::MaxTokens),
        field("tier_label", &PlazaPriceInterval::TierLabel),
        field("input_price", &PlazaPriceInterval::InputPrice),
        field("output_price", &PlazaPriceInterval::OutputPrice),
        field("cache_write_price", &PlazaPriceInterval::CacheWritePrice),
        field("cache_read_price", &PlazaPriceInterval::CacheReadPrice),
        field("per_request_price", &PlazaPriceInterval::PerRequestPrice),
    };
  }
};

// The relay's price of a model.
struct PlazaPricing {
  std::string BillingMode;
  std::optional<double> InputPrice;
  std::optional<double> OutputPrice;
  std::optional<double> CacheWritePrice;
  // Exists only at this level: neither the tiers in Intervals nor PlazaOfficialPricing has a
  // counterpart to it.
  std::optional<double> CacheWrite1hPrice;
  std::optional<double> CacheReadPrice;
  std::optional<double> ImageInputPrice;
  std::optional<double> ImageOutputPrice;
  std::optional<double> PerRequestPrice;
  std::vector<PlazaPriceInterval> Intervals;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("billing_mode", &PlazaPricing::BillingMode),
        field("input_price", &PlazaPricing::InputPrice),
        field("output_price", &PlazaPricing::OutputPrice),
        field("cache_write_price", &PlazaPricing::CacheWritePrice),
        field("cache_write_1h_price", &PlazaPricing::CacheWrite1hPrice),
        field("cache_read_price", &PlazaPricing::CacheReadPrice),
        field("image_input_price", &PlazaPricing::ImageInputPrice),
        field("image_output_price", &PlazaPricing::ImageOutputPrice),
        field("per_request_price", &PlazaPricing::PerRequestPrice),
        field("intervals", &PlazaPricing::Intervals),
    };
  }
};

// The model maker's list price, for comparison.
struct PlazaOfficialPricing {
  // A smaller set than PlazaPricing: no billing mode, image prices or per-request price. A missing
  // price is null, so a comparison has to skip it instead of counting it as 0.
  std::optional<double> InputPrice;
  std::optional<double> OutputPrice;
  std::optional<double> CacheWritePrice;
  std::optional<double> CacheReadPrice;
  std::vector<PlazaPriceInterval> Intervals;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("input_price", &PlazaOfficialPricing::InputPrice),
        field("output_price", &PlazaOfficialPricing::OutputPrice),
        field("cache_write_price", &PlazaOfficialPricing::CacheWritePrice),
        field("cache_read_price", &PlazaOfficialPricing::CacheReadPrice),
        field("intervals", &PlazaOfficialPricing::Intervals),
    };
  }
};

// One model with the relay's price and, where known, the maker's. Its type and four peak members
// are dropped when empty, so a model without peak rates carries no peak keys, whereas PlazaGroup
// writes its peak keys even then.
struct PlazaModel {
  std::string Name;
  std::string Platform;
  std::string Type;
  bool PeakRateEnabled = false;
  std::string PeakStart;
  std::string PeakEnd;
  // A plain value with Omit::Empty: a multiplier of 0 and a missing one both end up as no key. In
  // PlazaGroup the same key is written as null when absent and as 0 when 0.
  double PeakRateMultiplier = 0;
  // Not an optional, so "pricing" is written as an object even when the relay leaves it out, with
  // null prices and an empty tier list.
  PlazaPricing Pricing;
  // Null as a whole when there is no list price, which differs from an object whose single prices
  // are null.
  std::optional<PlazaOfficialPricing> OfficialPricing;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("name", &PlazaModel::Name),
        field("platform", &PlazaModel::Platform),
        field("type", &PlazaModel::Type, Omit::Empty),
        field("peak_rate_enabled", &PlazaModel::PeakRateEnabled, Omit::Empty),
        field("peak_start", &PlazaModel::PeakStart, Omit::Empty),
        field("peak_end", &PlazaModel::PeakEnd, Omit::Empty),
        field("peak_rate_multiplier", &PlazaModel::PeakRateMultiplier, Omit::Empty),
        field("pricing", &PlazaModel::Pricing),
        field("official_pricing", &PlazaModel::OfficialPricing),
    };
  }
};

struct PlazaGroup {
  std::int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::string Platform;
  std::string SubscriptionType;
  std::optional<double> RateMultiplier;  // null when absent: the page uses 1
  // Left out when the relay sends no rate for the user, while RateMultiplier above is written as
  // null. A user rate of 0 is present and is written.
  std::optional<double> UserRateMultiplier;
  bool PeakRateEnabled = false;
  std::string PeakStart;
  std::string PeakEnd;
  std::optional<double> PeakRateMultiplier;  // null when absent: no peak surcharge
  bool IsExclusive = false;
  bool ImageRateIndependent = false;
  // Written even when 0, as is the video multiplier, so the page cannot tell a missing value from
  // a 0 in either.
  double ImageRateMultiplier = 0;
  bool VideoRateIndependent = false;
  double VideoRateMultiplier = 0;
  bool LongContextPricingEnabled = false;
  // Holds its models by value, so copying a group copies the models with their prices and tiers.
  std::vector<PlazaModel> Models;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &PlazaGroup::ID),
        field("name", &PlazaGroup::Name),
        field("description", &PlazaGroup::Description),
        field("platform", &PlazaGroup::Platform),
        field("subscription_type", &PlazaGroup::SubscriptionType),
        field("rate_multiplier", &PlazaGroup::RateMultiplier),
        field("user_rate_multiplier", &PlazaGroup::UserRateMultiplier, Omit::Empty),
        field("peak_rate_enabled", &PlazaGroup::PeakRateEnabled),
        field("peak_start", &PlazaGroup::PeakStart),
        field("peak_end", &PlazaGroup::PeakEnd),
        field("peak_rate_multiplier", &PlazaGroup::PeakRateMultiplier),
        field("is_exclusive", &PlazaGroup::IsExclusive),
        field("image_rate_independent", &PlazaGroup::ImageRateIndependent),
        field("image_rate_multiplier", &PlazaGroup::ImageRateMultiplier),
        field("video_rate_independent", &PlazaGroup::VideoRateIndependent),
        field("video_rate_multiplier", &PlazaGroup::VideoRateMultiplier),
        field("long_context_pricing_enabled", &PlazaGroup::LongContextPricingEnabled),
        field("models", &PlazaGroup::Models),
    };
  }
};

// `Enabled` is false when the relay's owner has not opened the plaza.
struct ModelPlazaData {
  std::string Description;
  std::vector<PlazaGroup> Groups;
  bool Enabled = true;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("description", &ModelPlazaData::Description),
        field("groups", &ModelPlazaData::Groups),
        field("enabled", &ModelPlazaData::Enabled),
    };
  }
};

}  // namespace qv
