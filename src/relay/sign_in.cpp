// The two sign-ins, the key's usage summary and the key's model list.
#include <chrono>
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

Result<AuthResult> Client::adoptAccountSignIn(AuthResult auth) {
  // A token that could not be sent back as a header is not kept.
  if (breaksHeaderLine(auth.AccessToken)) return fail(kTokenUnusable);
  // Reported as success, an answer without a token would leave every
  // account screen empty.
  if (auth.AccessToken.empty()) return fail("登录失败: 服务器没有返回访问令牌");

  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  session_.Mode = "account";
  session_.AccessToken = auth.AccessToken;
  session_.RefreshToken = auth.RefreshToken;
  session_.Email = auth.User.Email;
  (void)saveLocked();  // the sign-in stands even when the file cannot be written
  return auth;
}

namespace {

// A sign-in refused for want of a captcha says what to do instead.
std::string signInFailureText(const APIFailure& failure) {
  if (failure.word == "TURNSTILE_VERIFICATION_FAILED") return kCaptchaRequired;
  return failure.text;
}

}  // namespace

Result<AuthResult> Client::Login(std::string_view baseURL, std::string_view email, const std::string& password) {
  applySignInBaseURL(baseURL);
  Json body = {{"email", trimSpace(email)}, {"password", password}};
  auto outcome = exchangeAPI("POST", "/api/v1/auth/login", body, "");
  if (!outcome) return fail(signInFailureText(outcome.error()));
  AuthResult auth;
  if (auto r = fillResult(outcome, &auth); !r) return fail(r.error());
  // Two-step verification: nothing changes until the code is accepted.
  if (auth.RequiresTwoFactor) {
    if (auth.TempToken.empty()) return fail("登录失败: 服务器要求两步验证，但没有返回验证会话");
    return auth;
  }
  return adoptAccountSignIn(std::move(auth));
}

Result<AuthResult> Client::Login2FA(std::string_view baseURL, std::string_view tempToken, std::string_view code) {
  applySignInBaseURL(baseURL);
  const std::string digits = trimSpace(code);
  if (digits.empty()) return fail("请输入身份验证器中的 6 位验证码");
  Json body = {{"temp_token", std::string(tempToken)}, {"totp_code", digits}};
  AuthResult auth;
  if (auto r = doAPI("POST", "/api/v1/auth/login/2fa", body, "", &auth); !r) return fail(r.error());
  return adoptAccountSignIn(std::move(auth));
}

Result<PublicSettings> Client::GetPublicSettings(std::string_view baseURL) {
  std::string origin = trimRight(trimSpace(baseURL), "/");
  if (origin.empty()) origin = requestOrigin();
  PublicSettings settings;
  if (auto r = fillResult(exchangeAt(origin, "GET", "/api/v1/settings/public", std::nullopt, ""), &settings); !r) {
    return fail(r.error());
  }
  return settings;
}

Status Client::Logout() {
  const SessionState ended = GetSession();
  (void)ClearSession();  // the session ends in memory even when the file stays
  if (ended.Mode != "account" || ended.RefreshToken.empty()) return {};
  // The refresh token would otherwise stay valid for weeks. The answer does
  // not matter, and the wait for it is short: the user has signed out.
  HttpClient brief(std::chrono::seconds(5));
  HttpRequest request;
  request.method = "POST";
  request.url = trimRight(ended.BaseURL, "/") + "/api/v1/auth/logout";
  request.body = encodeJSON(Json{{"refresh_token", ended.RefreshToken}});
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (!ended.AccessToken.empty()) request.headers.emplace_back("Authorization", "Bearer " + ended.AccessToken);
  (void)brief.send(request);  // the sign-out stands locally whatever the relay answers
  return {};
}

Result<KeyUsageSummary> Client::LoginWithKey(std::string_view baseURL, std::string_view apiKey) {
  const SessionState before = GetSession();  // as saved, before the base URL of this sign-in
  applySignInBaseURL(baseURL);
  const std::string key = trimSpace(apiKey);
  if (key.empty()) return fail("API Key 不能为空");
  if (breaksHeaderLine(key)) return fail(kKeyUnusable);

  // A base URL ending in "/v1" is used as it is here.
  auto response = httpClient_.send(keyRequest(requestOrigin() + "/v1/usage?days=7", key));
  if (!response) return fail("连接服务器失败: " + response.error());
  // A body that broke off is not reported on its own: what arrived is parsed.
  if (response->status == 401) return fail("API Key 无效或已被禁用");
  if (response->status == 429) return fail(tooManyRequestsText(response->retryAfterSeconds));
  if (response->status >= 400) {
    // A key without a usable group, or blocked by an address rule: the
    // relay says why.
    std::string text = "校验 Key 失败 (HTTP " + std::to_string(response->status) + ")";
    if (std::string reason = answerMessage(response->body); !reason.empty()) text += "：" + reason;
    return fail(text);
  }
  KeyUsageSummary summary;
  if (auto r = decode(response->body, summary); !r) return fail("解析额度信息失败: " + r.error());

  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  session_.Mode = "key";
  session_.SelectedKey = key;
  session_.AccessToken.clear();
  session_.RefreshToken.clear();
  session_.Email.clear();
  // A sign-in that is not saved would be gone at the next start while the
  // page says signed in: the session stays as it was and the error shows.
  if (auto saved = saveLocked(); !saved) {
    session_ = before;
    return fail("保存登录状态失败: " + saved.error());
  }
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
