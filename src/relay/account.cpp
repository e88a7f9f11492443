// The account operations: profile, keys, usage, groups, model plaza, redeem
// and password. All but the model plaza need an account sign-in.
#include <algorithm>
#include <utility>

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
  auto token = accountToken(kNotSignedIn);
  if (!token) return fail(token.error());
  UserProfile profile;
  if (auto r = doAPI("GET", "/api/v1/user/profile", std::nullopt, *token, &profile); !r) return fail(r.error());
  return profile;
}

Result<std::optional<std::vector<APIKeyItem>>> Client::ListAPIKeys() {
  auto token = accountToken(kNotSignedIn);
  if (!token) return fail(token.error());
  PaginatedData page;
  // One page only: keys beyond the first 100 are neither returned nor considered for the selection
  // below.
  if (auto r = doAPI("GET", "/api/v1/keys?page=1&page_size=100", std::nullopt, *token, &page); !r) {
    return fail(r.error());
  }
  auto keys = pageItems<APIKeyItem>(page);
  if (!keys) return keys;

  // The optional may be unset and the list may be empty; in both cases there is nothing to select.
  if (*keys && !(*keys)->empty()) {
    std::lock_guard lock(mu_);
    // Checked under the lock: concurrent listings select only once. A key
    // the relay reports disabled, expired or used up would only fail in
    // every tool, so the first usable key is chosen, or none.
    if (session_.SelectedKey.empty()) {
      // A key without a status counts as usable, and case does not matter: with the statuses
      // "disabled", "" and "Active" the second key is chosen.
      auto usable = std::find_if((*keys)->begin(), (*keys)->end(), [](const APIKeyItem& key) {
        const std::string status = toLowerASCII(key.Status);
        return status.empty() || status == "active";
      });
      // With no usable key the selection stays empty, so the next listing tries again.
      if (usable != (*keys)->end()) {
        session_.SelectedKey = usable->Key;
        (void)saveLocked();  // the selection stands for this run even unsaved
      }
    }
  }
  return keys;
}

Result<std::optional<std::vector<UsageLogItem>>> Client::ListUsageLogs(std::int64_t count) {
  auto token = accountToken(kNotSignedIn);
  if (!token) return fail(token.error());
  if (count <= 0) count = 20;
  PaginatedData page;
  const std::string path = "/api/v1/usage?page=1&page_size=" + std::to_string(count);
  if (auto r = doAPI("GET", path, std::nullopt, *token, &page); !r) return fail(r.error());
  return pageItems<UsageLogItem>(page);
}

Result<UsageQueryResult> Client::QueryUsage(const UsageQuery& query) {
  auto token = accountToken(kNotSignedIn);
  if (!token) return fail(token.error());
  // The corrected numbers go into both the request and the result, so a caller that passed 0 and 0
  // reads back page 1 and size 50.
  const std::int64_t pageNumber = query.Page <= 0 ? 1 : query.Page;
  const std::int64_t pageSize = query.PageSize <= 0 ? 50 : query.PageSize;

  std::vector<std::pair<std::string, std::string>> params = {
      {"page", std::to_string(pageNumber)},
      {"page_size", std::to_string(pageSize)},
  };
  // A blank filter is left out instead of being sent with an empty value.
  auto addText = [&](const char* name, const std::string& value) {
    std::string trimmed = trimSpace(value);
    if (!trimmed.empty()) params.emplace_back(name, std::move(trimmed));
  };
  // Zero and negative IDs mean no filter.
  auto addID = [&](const char* name, std::int64_t value) {
    if (value > 0) params.emplace_back(name, std::to_string(value));
  };
  addText("start_date", query.StartDate);
  addText("end_date", query.EndDate);
  addText("model", query.Model);
  addID("api_key_id", query.APIKeyID);
  addID("group_id", query.GroupID);

  PaginatedData page;
  if (auto r = doAPI("GET", "/api/v1/usage?" + encodeFormQuery(std::move(params)), std::nullopt, *token, &page); !r) {
    return fail(r.error());
  }
  auto items = pageItems<UsageLogItem>(page);
  if (!items) return fail(items.error());
  UsageQueryResult result;
  // An answer without a list leaves Items as constructed, while Total is still passed on.
  if (*items) result.Items = std::move(**items);
  result.Total = page.Total;
  result.Page = pageNumber;
  result.PageSize = pageSize;
  return result;
}

Result<std::optional<std::vector<GroupInfo>>> Client::ListAvailableGroups() {
  auto token = accountToken(kNotSignedIn);
  if (!token) return fail(token.error());
  std::optional<std::vector<GroupInfo>> groups;
  if (auto r = doAPI("GET", "/api/v1/groups/available", std::nullopt, *token, &groups); !r) return fail(r.error());
  return groups;
}

Result<ModelPlazaData> Client::GetModelPlaza() {
  // Public: signed out, the request simply goes without "Authorization".
  const std::string token = GetSession().AccessToken;
  ModelPlazaData plaza;
  if (auto r = doAPI("GET", "/api/v1/model-plaza", std::nullopt, token, &plaza); !r) return fail(r.error());
  return plaza;
}

Result<RedeemResult> Client::RedeemCode(std::string_view code) {
  auto token = accountToken("请先使用账号密码登录后再兑换充值");
  if (!token) return fail(token.error());
  RedeemResult redeemed;
  Json body = {{"code", trimSpace(code)}};
  if (auto r = doAPI("POST", "/api/v1/redeem", body, *token, &redeemed); !r) return fail(r.error());
  return redeemed;
}

Result<APIKeyItem> Client::CreateAPIKey(std::string_view name, std::optional<std::int64_t> groupID) {
  auto token = accountToken("请先使用账号密码登录后再新建密钥");
  if (!token) return fail(token.error());
  std::string keyName = trimSpace(name);
  if (keyName.empty()) keyName = "新密钥";
  Json body = {{"name", keyName}};
  // Without a positive group ID the field is absent from the body, not sent as 0 or null.
  if (groupID && *groupID > 0) body["group_id"] = *groupID;
  APIKeyItem created;
  if (auto r = doAPI("POST", "/api/v1/keys", body, *token, &created); !r) return fail(r.error());
  return created;
}

Status Client::DeleteAPIKey(std::int64_t keyID) {
  auto token = accountToken("请先使用账号密码登录后再删除密钥");
  if (!token) return fail(token.error());
  return doAPI("DELETE", "/api/v1/keys/" + std::to_string(keyID), std::nullopt, *token);
}

Status Client::ChangePassword(const std::string& oldPassword, const std::string& newPassword) {
  auto token = accountToken("请先使用账号密码登录后再修改密码");
  if (!token) return fail(token.error());
  // Trimming serves the check alone; the password goes out unchanged, since blanks may belong to
  // it.
  if (trimSpace(oldPassword).empty()) return fail("请输入当前原密码");
  if (newPassword.size() < 6) return fail("新密码长度至少需要 6 位");
  Json body = {{"new_password", newPassword}, {"old_password", oldPassword}};
  return doAPI("PUT", "/api/v1/user/password", body, *token);
}

}  // namespace qv
