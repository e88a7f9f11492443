// The account operations: profile, keys, usage, groups, model plaza, redeem
// and password. All but the model plaza need an account sign-in.
#include <algorithm>
#include <utility>

#include "platform/local_time.h"
#include "relay/client.h"
#include "support/strings.h"

namespace qv {

namespace {

// Message for the operations that fetch account data; redeeming, key changes and the password
// change name the action in a text of their own.
const char* kNotSignedIn = "未登录账号";

// Form encoding of one name or value: letters, digits and "-_.~" stay, a
// blank becomes "+", every other byte "%XX".
std::string formEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a UTF-8 byte above 0x7F could otherwise be negative, and the shift
  // below would index before the start of kHex. A character of several bytes becomes several "%XX"
  // groups.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High half first: byte 0xE6 gives index 14, "E", then index 6, "6", so the output is "%E6".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Adds a text parameter with surrounding white space removed; a blank one
// is not sent.
void addTrimmed(QueryParams& params, const char* name, std::string_view value) {
  std::string trimmed = trimSpace(value);
  if (!trimmed.empty()) params.emplace_back(name, std::move(trimmed));
}

// Parameters sorted by name, joined by "&".
std::string encodeFormQuery(std::vector<std::pair<std::string, std::string>> params) {
  // Sorts the function's own copy; the stable sort keeps parameters of the same name in the order
  // they were added.
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    // Escaping each side alone keeps "&" and "=" inside a value apart from the separators: page
    // "1" and model "a&b" give "model=a%26b&page=1".
    out += formEscape(name) + "=" + formEscape(value);
  }
  return out;
}

// A paged answer's items as a list; absent when the relay sent none. A
// misfit is the JSON reader's text as it is.
template <class T>
Result<std::optional<std::vector<T>>> pageItems(const PaginatedData& page) {
  // Null is kept apart from an empty list: callers get an unset optional for the first and an
  // empty vector for the second.
  if (page.Items.is_null()) return std::optional<std::vector<T>>();
  std::vector<T> items;
  if (auto r = fromJSON(page.Items, items); !r) return fail(r.error());
  return std::optional<std::vector<T>>(std::move(items));
}

// Usage lines as the relay sends them: a line without "cost" is charged its
// "total_cost", and one without "total_tokens" counts its four token counts.
Result<std::optional<std::vector<UsageLogItem>>> usageLines(const PaginatedData& page) {
  auto lines = pageItems<UsageLogItem>(page);
  if (!lines || !*lines || !page.Items.is_array()) return lines;
  for (std::size_t i = 0; i < (*lines)->size() && i < page.Items.size(); ++i) {
    const Json& raw = page.Items[i];
    if (!raw.is_object()) continue;
    UsageLogItem& line = (**lines)[i];
    if (!raw.contains("cost")) {
      if (auto total = raw.find("total_cost"); total != raw.end() && total->is_number()) line.Cost = total->get<double>();
    }
    if (!raw.contains("total_tokens")) {
      line.TotalTokens = line.InputTokens + line.OutputTokens + line.CacheCreationTokens + line.CacheReadTokens;
    }
  }
  return lines;
}

}  // namespace

// Copies the token while holding mu_ and lets go of the lock on return, so the request that
// follows does not keep other users of the session waiting. An empty token means no account
// sign-in and fails with the caller's own text.
Result<std::string> Client::accountToken(const char* guardText) {
  std::lock_guard lock(mu_);
  if (session_.AccessToken.empty()) return fail(guardText);
  return session_.AccessToken;
}

Result<UserProfile> Client::GetProfile() {
  UserProfile profile;
  if (auto r = accountAPI(kNotSignedIn, "GET", "/api/v1/user/profile", std::nullopt, &profile); !r) {
    return fail(r.error());
  }
  return profile;
}

Result<std::optional<std::vector<APIKeyItem>>> Client::ListAPIKeys() {
  PaginatedData page;
  if (auto r = accountAPI(kNotSignedIn, "GET", "/api/v1/keys?page=1&page_size=100", std::nullopt, &page); !r) {
    return fail(r.error());
  }
  auto keys = pageItems<APIKeyItem>(page);
  if (!keys) return keys;

  if (*keys && !(*keys)->empty()) {
    std::lock_guard saving(saveMu_);
    std::lock_guard lock(mu_);
    // Checked under the lock: concurrent listings select only once. A key
    // the relay reports disabled, expired or used up would only fail in
    // every tool, so the first usable key is chosen, or none.
    if (session_.SelectedKey.empty()) {
      auto usable = std::find_if((*keys)->begin(), (*keys)->end(), [](const APIKeyItem& key) {
        const std::string status = toLowerASCII(key.Status);
        return status.empty() || status == "active";
      });
      if (usable != (*keys)->end()) {
        session_.SelectedKey = usable->Key;
        (void)saveLocked();  // the selection stands for this run even unsaved
      }
    }
  }
  return keys;
}

Result<std::optional<std::vector<UsageLogItem>>> Client::ListUsageLogs(std::int64_t count) {
  if (count <= 0) count = 20;
  PaginatedData page;
  std::string path = "/api/v1/usage?page=1&page_size=" + std::to_string(count);
  if (const std::string zone = localTimeZoneName(); !zone.empty()) path += "&timezone=" + formEscape(zone);
  if (auto r = accountAPI(kNotSignedIn, "GET", path, std::nullopt, &page); !r) return fail(r.error());
  return usageLines(page);
}

Result<UsageQueryResult> Client::QueryUsage(const UsageQuery& query) {
  const std::int64_t pageNumber = query.Page <= 0 ? 1 : query.Page;
  const std::int64_t pageSize = query.PageSize <= 0 ? 50 : query.PageSize;

  std::vector<std::pair<std::string, std::string>> params = {
      {"page", std::to_string(pageNumber)},
      {"page_size", std::to_string(pageSize)},
  };
  auto addText = [&](const char* name, std::string_view value) { addTrimmed(params, name, value); };
  auto addID = [&](const char* name, std::int64_t value) {
    if (value > 0) params.emplace_back(name, std::to_string(value));
  };
  addText("start_date", query.StartDate);
  addText("end_date", query.EndDate);
  addText("model", query.Model);
  addID("api_key_id", query.APIKeyID);
  addID("group_id", query.GroupID);
  addText("timezone", localTimeZoneName());

  PaginatedData page;
  if (auto r = accountAPI(kNotSignedIn, "GET", "/api/v1/usage?" + encodeFormQuery(std::move(params)), std::nullopt,
                          &page);
      !r) {
    return fail(r.error());
  }
  auto items = usageLines(page);
  if (!items) return fail(items.error());
  UsageQueryResult result;
  if (*items) result.Items = std::move(**items);
  result.Total = page.Total;
  result.Page = pageNumber;
  result.PageSize = pageSize;
  return result;
}

Result<std::optional<std::vector<GroupInfo>>> Client::ListAvailableGroups() {
  std::optional<std::vector<GroupInfo>> groups;
  if (auto r = accountAPI(kNotSignedIn, "GET", "/api/v1/groups/available", std::nullopt, &groups); !r) {
    return fail(r.error());
  }
  return groups;
}

Result<ModelPlazaData> Client::GetModelPlaza() {
  // Public: signed out, the request simply goes without "Authorization";
  // signed in, it carries the token, for a plaza that wants a sign-in.
  auto outcome = accountExchange(nullptr, "GET", "/api/v1/model-plaza");
  // Off unless the relay's owner turns it on: then it answers 404.
  if (!outcome && outcome.error().status == 404) return ModelPlazaData{.Enabled = false};
  ModelPlazaData plaza;
  if (auto r = fillResult(outcome, &plaza); !r) return fail(r.error());
  plaza.Enabled = true;
  return plaza;
}

Result<RedeemResult> Client::RedeemCode(std::string_view code) {
  RedeemResult redeemed;
  Json body = {{"code", trimSpace(code)}};
  if (auto r = accountAPI("请先使用账号密码登录后再兑换充值", "POST", "/api/v1/redeem", body, &redeemed); !r) {
    return fail(r.error());
  }
  return redeemed;
}

Result<APIKeyItem> Client::CreateAPIKey(std::string_view name, std::optional<std::int64_t> groupID) {
  if (auto token = accountToken("请先使用账号密码登录后再新建密钥"); !token) return fail(token.error());
  std::string keyName = trimSpace(name);
  if (keyName.empty()) keyName = "新密钥";
  Json body = {{"name", keyName}};
  if (groupID && *groupID > 0) body["group_id"] = *groupID;
  APIKeyItem created;
  if (auto r = accountAPI("请先使用账号密码登录后再新建密钥", "POST", "/api/v1/keys", body, &created); !r) {
    return fail(r.error());
  }
  return created;
}

Status Client::DeleteAPIKey(std::int64_t keyID) {
  return accountAPI("请先使用账号密码登录后再删除密钥", "DELETE", "/api/v1/keys/" + std::to_string(keyID));
}

Status Client::ChangePassword(const std::string& oldPassword, const std::string& newPassword) {
  const char* guard = "请先使用账号密码登录后再修改密码";
  if (auto token = accountToken(guard); !token) return fail(token.error());
  if (trimSpace(oldPassword).empty()) return fail("请输入当前原密码");
  if (newPassword.size() < 6) return fail("新密码长度至少需要 6 位");
  Json body = {{"new_password", newPassword}, {"old_password", oldPassword}};
  if (auto r = accountAPI(guard, "PUT", "/api/v1/user/password", body); !r) return r;

  // The relay has revoked every token of the account: sign in again with
  // the new password so the user stays signed in. When that does not work
  // (an account with two-step verification, say), the next account call
  // ends the session with kSessionExpired and the sign-in view.
  const SessionState session = GetSession();
  if (!session.Email.empty()) (void)Login(session.BaseURL, session.Email, newPassword);
  return {};
}

Result<APIKeyItem> Client::UpdateAPIKey(std::int64_t keyID, const Json& fields) {
  const char* guard = "请先使用账号密码登录后再修改密钥";
  if (auto token = accountToken(guard); !token) return fail(token.error());
  Json body = Json::object();
  if (fields.is_object()) {
    if (auto name = fields.find("name"); name != fields.end() && name->is_string()) {
      std::string trimmed = trimSpace(name->get<std::string>());
      if (trimmed.empty()) return fail("密钥名称不能为空");
      body["name"] = trimmed;
    }
    if (auto status = fields.find("status"); status != fields.end()) {
      if (!status->is_string() || (*status != "active" && *status != "inactive")) {
        return fail("密钥状态只能是 active 或 inactive");
      }
      body["status"] = *status;
    }
  }
  if (body.empty()) return fail("没有要修改的内容");
  APIKeyItem updated;
  if (auto r = accountAPI(guard, "PUT", "/api/v1/keys/" + std::to_string(keyID), body, &updated); !r) {
    return fail(r.error());
  }
  return updated;
}

namespace {

// "/api/v1/subscriptions/active": one plan as the relay lists it.
struct ActiveSubscription {
  std::int64_t ID = 0;
  std::int64_t GroupID = 0;
  std::optional<GroupInfo> Group;
  std::string Status;
  std::optional<std::string> ExpiresAt;
  static constexpr auto jsonFields() {
    return std::tuple{field("id", &ActiveSubscription::ID), field("group_id", &ActiveSubscription::GroupID),
                      field("group", &ActiveSubscription::Group), field("status", &ActiveSubscription::Status),
                      field("expires_at", &ActiveSubscription::ExpiresAt)};
  }
};

// "/api/v1/subscriptions/progress": a plan's windows.
struct SubscriptionProgress {
  std::int64_t ID = 0;
  std::string GroupName;
  std::optional<std::string> ExpiresAt;
  std::optional<SubscriptionWindow> Daily;
  std::optional<SubscriptionWindow> Weekly;
  std::optional<SubscriptionWindow> Monthly;
  static constexpr auto jsonFields() {
    return std::tuple{field("id", &SubscriptionProgress::ID), field("group_name", &SubscriptionProgress::GroupName),
                      field("expires_at", &SubscriptionProgress::ExpiresAt),
                      field("daily", &SubscriptionProgress::Daily), field("weekly", &SubscriptionProgress::Weekly),
                      field("monthly", &SubscriptionProgress::Monthly)};
  }
};

struct SubscriptionRef {
  std::int64_t ID = 0;
  static constexpr auto jsonFields() { return std::tuple{field("id", &SubscriptionRef::ID)}; }
};

struct ProgressEntry {
  std::optional<SubscriptionRef> Subscription;
  std::optional<SubscriptionProgress> Progress;
  static constexpr auto jsonFields() {
    return std::tuple{field("subscription", &ProgressEntry::Subscription), field("progress", &ProgressEntry::Progress)};
  }
};

}  // namespace

Result<std::optional<std::vector<SubscriptionItem>>> Client::GetSubscriptions() {
  auto outcome = accountExchange(kNotSignedIn, "GET", "/api/v1/subscriptions/active");
  if (!outcome && outcome.error().status == 404) return std::optional<std::vector<SubscriptionItem>>();
  std::optional<std::vector<ActiveSubscription>> active;
  if (auto r = fillResult(outcome, &active); !r) return fail(r.error());

  // The windows come from a second endpoint; without it the plans still show.
  std::optional<std::vector<ProgressEntry>> progress;
  (void)accountAPI(kNotSignedIn, "GET", "/api/v1/subscriptions/progress", std::nullopt, &progress);

  std::vector<SubscriptionItem> plans;
  for (const auto& plan : active.value_or(std::vector<ActiveSubscription>{})) {
    SubscriptionItem item{.ID = plan.ID, .GroupID = plan.GroupID, .Status = plan.Status, .ExpiresAt = plan.ExpiresAt};
    if (plan.Group) item.GroupName = plan.Group->Name;
    for (const auto& entry : progress.value_or(std::vector<ProgressEntry>{})) {
      if (!entry.Progress) continue;
      const std::int64_t id = entry.Subscription ? entry.Subscription->ID : entry.Progress->ID;
      if (id != plan.ID) continue;
      if (item.GroupName.empty()) item.GroupName = entry.Progress->GroupName;
      if (!item.ExpiresAt) item.ExpiresAt = entry.Progress->ExpiresAt;
      item.Daily = entry.Progress->Daily;
      item.Weekly = entry.Progress->Weekly;
      item.Monthly = entry.Progress->Monthly;
    }
    plans.push_back(std::move(item));
  }
  return std::optional<std::vector<SubscriptionItem>>(std::move(plans));
}

Result<std::optional<std::vector<Announcement>>> Client::ListAnnouncements() {
  auto outcome = accountExchange(kNotSignedIn, "GET", "/api/v1/announcements");
  if (!outcome && outcome.error().status == 404) return std::optional<std::vector<Announcement>>();
  std::optional<std::vector<Announcement>> items;
  if (auto r = fillResult(outcome, &items); !r) return fail(r.error());
  if (!items) items.emplace();
  return items;
}

Status Client::MarkAnnouncementRead(std::int64_t announcementID) {
  return accountAPI(kNotSignedIn, "POST", "/api/v1/announcements/" + std::to_string(announcementID) + "/read");
}

Result<std::optional<UsageStats>> Client::GetUsageStats(std::string_view startDate, std::string_view endDate) {
  std::vector<std::pair<std::string, std::string>> params;
  addTrimmed(params, "start_date", startDate);
  addTrimmed(params, "end_date", endDate);
  addTrimmed(params, "timezone", localTimeZoneName());
  std::string path = "/api/v1/usage/stats";
  if (!params.empty()) path += "?" + encodeFormQuery(std::move(params));
  auto outcome = accountExchange(kNotSignedIn, "GET", path);
  if (!outcome && outcome.error().status == 404) return std::optional<UsageStats>();
  UsageStats stats;
  if (auto r = fillResult(outcome, &stats); !r) return fail(r.error());
  return std::optional<UsageStats>(stats);
}

}  // namespace qv
