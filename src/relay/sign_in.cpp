// The two sign-ins, the key's usage summary and the key's model list.
#include <set>

#include "app/settings.h"
#include "relay/client.h"
#include "support/strings.h"

namespace qv {

namespace {

// The answer of "/v1/models": only the ids matter.
struct ModelListEntry {
  std::string ID;
  static constexpr auto jsonFields() { return std::tuple{field("id", &ModelListEntry::ID)}; }
};

struct ModelListResponse {
  std::vector<ModelListEntry> Data;
  static constexpr auto jsonFields() { return std::tuple{field("data", &ModelListResponse::Data)}; }
};

const char* kTokenUnusable = "登录失败: 服务器返回的访问令牌含有换行符或空字符，无法使用";

HttpRequest keyRequest(std::string url, const std::string& key) {
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}};
  return request;
}

}  // namespace

void Client::applySignInBaseURL(std::string_view baseURL) {
  std::string trimmed = trimSpace(baseURL);
  if (trimmed.empty()) return;
  std::lock_guard lock(mu_);
  session_.BaseURL = trimRight(trimmed, "/");
  // A lone "/" must not leave the session without a relay.
  if (session_.BaseURL.empty()) session_.BaseURL = settings::kDefaultRelayOrigin;
}

Result<AuthResult> Client::Login(std::string_view baseURL, std::string_view email, const std::string& password) {
  applySignInBaseURL(baseURL);
  Json body = {{"email", trimSpace(email)}, {"password", password}};
  AuthResult auth;
  if (auto r = doAPI("POST", "/api/v1/auth/login", body, "", &auth); !r) return fail(r.error());
  // A token that could not be sent back as a header is not kept.
  if (breaksHeaderLine(auth.AccessToken)) return fail(kTokenUnusable);

  std::lock_guard lock(mu_);
  session_.Mode = "account";
  session_.AccessToken = auth.AccessToken;
  session_.RefreshToken = auth.RefreshToken;
  session_.Email = auth.User.Email;
  (void)saveLocked();  // the sign-in stands even when the file cannot be written
  return auth;
}

Result<KeyUsageSummary> Client::LoginWithKey(std::string_view baseURL, std::string_view apiKey) {
  applySignInBaseURL(baseURL);
  const std::string key = trimSpace(apiKey);
  if (key.empty()) return fail("API Key 不能为空");
  if (breaksHeaderLine(key)) return fail(kKeyUnusable);

  // A base URL ending in "/v1" is used as it is here.
  auto response = httpClient_.send(keyRequest(requestOrigin() + "/v1/usage?days=7", key));
  if (!response) return fail("连接服务器失败: " + response.error());
  // A body that broke off is not reported on its own: what arrived is parsed.
  if (response->status == 401) return fail("API Key 无效或已被禁用");
  if (response->status >= 400) return fail("校验 Key 失败 (HTTP " + std::to_string(response->status) + ")");
  KeyUsageSummary summary;
  if (auto r = decode(response->body, summary); !r) return fail("解析额度信息失败: " + r.error());

  std::lock_guard lock(mu_);
  session_.Mode = "key";
  session_.SelectedKey = key;
  session_.AccessToken.clear();
  session_.RefreshToken.clear();
  session_.Email.clear();
  (void)saveLocked();
  return summary;
}

Result<KeyUsageSummary> Client::GetKeyUsageSummary() {
  SessionState session = GetSession();
  if (session.SelectedKey.empty()) return fail("未设置 API Key");
  return LoginWithKey(session.BaseURL, session.SelectedKey);
}

Result<std::vector<std::string>> Client::FetchKeyModels(std::string_view baseURL, std::string_view apiKey) {
  std::string base = normalizeBaseURL(baseURL);
  if (base.empty()) base = settings::kDefaultRelayOrigin;
  const std::string key = trimSpace(apiKey);
  if (key.empty()) return fail("API Key 不能为空");

  auto response = httpClient_.send(keyRequest(base + "/v1/models", key));
  if (!response) return fail(response.error());
  if (response->status >= 400) return fail("获取模型列表失败 (HTTP " + std::to_string(response->status) + ")");
  auto tree = parseFirstJSON(response->body);
  if (!tree) return fail(response->readError.empty() ? tree.error() : response->readError);
  ModelListResponse models;
  if (auto r = fromJSON(*tree, models); !r) return fail(r.error());

  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& entry : models.Data) {
    std::string id = trimSpace(entry.ID);
    if (id.empty() || !seen.insert(id).second) continue;
    ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace qv
