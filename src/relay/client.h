// The relay client: the program's one connection to the relay's REST API,
// with the session record (which relay, how the user is signed in, which API
// key is in use) and its file "session.json".
//
// Safe for concurrent calls. One lock guards the session: every read of its
// fields, every change and every save happens while holding it. Network
// exchanges never run under the lock; they use the base URL and token read at
// the start of the operation.
//
// Error texts are the user-facing texts; they never contain a token or key.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "relay/api_envelope.h"
#include "relay/http_client.h"
#include "relay/records.h"
#include "relay/session_state.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

class Client {
 public:
  // A signed-out session on the default origin; nothing is read yet
  // (NewClient loads "session.json").
  explicit Client(Platform& platform);

  // ----- session and its file

  // The path of "session.json"; fails when the home folder is unknown.
  Result<std::filesystem::path> sessionFilePath() const;
  // Replaces the session by the file's content (missing keys become empty; a
  // blank base URL becomes the default origin, any other is kept as stored).
  // On failure (no home, missing or unreadable file, not a session) the
  // session is unchanged and the error is the underlying text.
  Status LoadSession();
  // Writes the session to "session.json"; the error is the file system's text.
  Status SaveSession();
  // Signs out: everything but the base URL is emptied and the file deleted.
  // Never fails.
  Status ClearSession();
  // A copy of the session, tokens included.
  SessionState GetSession();
  // Trims white space and every trailing "/" (empty: the default origin),
  // then saves; the change stays in memory even when the save fails.
  Status SetBaseURL(std::string_view url);
  // Trims white space (empty clears the selection), then saves; the change
  // stays in memory even when the save fails.
  Status SetSelectedKey(std::string_view key);

  // ----- the account API exchange

  // One exchange with the account API: `path` follows the base URL (trailing
  // "/" removed) and may carry a query; `body` is sent as JSON when given; an
  // empty `token` sends no "Authorization". The answer is parsed into
  // `result` when given. Errors: "网络请求失败: %w", "读取响应失败: %w", the
  // relay's message (of an envelope, or of a middleware answer with a text
  // "code"), "请求过于频繁，请 N 秒后再试" (429), "请求失败 (%d)",
  // "解析响应数据失败: %w", "解析响应失败: %w", "请求失败 (HTTP %d): %s".
  // The session is never changed here; the account operations renew it.
  template <class R = std::nullptr_t>
  Status doAPI(std::string_view method, std::string_view path, const std::optional<Json>& body,
               const std::string& token, R* result = nullptr) {
    return fillResult(exchangeAPI(method, path, body, token), result);
  }

  // ----- sign-in and the key's endpoints

  // E-mail and password sign-in. A non-blank base URL is taken first (trimmed,
  // trailing "/" removed) and stays even when the sign-in fails. On success
  // the session is in "account" mode (selected key kept) and saved.
  // An account with two-step verification answers with `RequiresTwoFactor`
  // and the temporary token instead; the session is then unchanged.
  // A relay that asks for a captcha is refused with kCaptchaRequired.
  Result<AuthResult> Login(std::string_view baseURL, std::string_view email, const std::string& password);
  // Finishes a two-step sign-in with the six-digit code; on success as Login.
  Result<AuthResult> Login2FA(std::string_view baseURL, std::string_view tempToken, std::string_view code);
  // What the relay at `baseURL` (blank: the session's) tells before sign-in.
  // The session is not changed.
  Result<PublicSettings> GetPublicSettings(std::string_view baseURL);
  // Signs out: the session is cleared at once, then the relay is told to
  // revoke the refresh token; a failure there is ignored. Never fails.
  Status Logout();
  // API key sign-in through the key's usage summary. Base URL as in Login. On
  // success the session is in "key" mode with this key, tokens and e-mail
  // emptied, and saved. Errors: "API Key 不能为空", "连接服务器失败: %w",
  // "API Key 无效或已被禁用" (401), "校验 Key 失败 (HTTP %d)", "解析额度信息失败: %w".
  Result<KeyUsageSummary> LoginWithKey(std::string_view baseURL, std::string_view apiKey);
  // LoginWithKey with the session's base URL and selected key; "未设置 API Key"
  // when none is selected.
  Result<KeyUsageSummary> GetKeyUsageSummary();
  // The model ids the key may use, trimmed, without blanks or repeats, in
  // first-seen order. A base URL ending in "/v1" is taken without it; a blank
  // one is the default origin. Errors: "API Key 不能为空", the HTTP client's
  // text, "获取模型列表失败 (HTTP %d)", the JSON reader's text.
  Result<std::vector<std::string>> FetchKeyModels(std::string_view baseURL, std::string_view apiKey);

  // ----- account operations (need an account sign-in unless said otherwise;
  // the guard's text comes back before anything is sent)

  Result<UserProfile> GetProfile();
  // The first page (at most 100) of keys; absent when the relay sends no
  // items. Selects (and saves) the first key when none is selected.
  Result<std::optional<std::vector<APIKeyItem>>> ListAPIKeys();
  // The newest `count` usage rows (20 when count is 0 or less).
  Result<std::optional<std::vector<UsageLogItem>>> ListUsageLogs(std::int64_t count);
  Result<UsageQueryResult> QueryUsage(const UsageQuery& query);
  Result<std::optional<std::vector<GroupInfo>>> ListAvailableGroups();
  // Works signed out too (then without "Authorization").
  // A relay whose owner has not opened the plaza gives `Enabled` false and
  // no groups.
  Result<ModelPlazaData> GetModelPlaza();
  Result<RedeemResult> RedeemCode(std::string_view code);
  // A blank name becomes "新密钥"; the group is sent only when given and > 0.
  Result<APIKeyItem> CreateAPIKey(std::string_view name, std::optional<std::int64_t> groupID);
  Status DeleteAPIKey(std::int64_t keyID);
  // After the change the relay revokes every token, so the account signs in
  // again at once with the new password.
  Status ChangePassword(const std::string& oldPassword, const std::string& newPassword);
  // Renames or switches a key on or off: `fields` may hold "name" and
  // "status" ("active" or "inactive"); other members are not sent.
  Result<APIKeyItem> UpdateAPIKey(std::int64_t keyID, const Json& fields);

  // What the relay offers beyond the operations above. A relay without the
  // endpoint (HTTP 404) answers absent, so the page hides the feature.
  Result<std::optional<std::vector<SubscriptionItem>>> GetSubscriptions();
  Result<std::optional<std::vector<Announcement>>> ListAnnouncements();
  Status MarkAnnouncementRead(std::int64_t announcementID);
  Result<std::optional<UsageStats>> GetUsageStats(std::string_view startDate, std::string_view endDate);

 private:
  // A successful answer and its body.
  struct APIAnswer {
    APIPayload payload;
    std::string body;
  };
  using APIOutcome = std::expected<APIAnswer, APIFailure>;

  template <class R>
  static Status fillResult(const APIOutcome& outcome, R* result) {
    if (!outcome) return fail(outcome.error().text);
    if constexpr (std::is_same_v<R, std::nullptr_t>) {
      return {};
    } else {
      if (result == nullptr) return {};
      return fillFromPayload(outcome->payload, outcome->body, *result);
    }
  }

  // One exchange with `origin` followed by `path`.
  APIOutcome exchangeAt(const std::string& origin, std::string_view method, std::string_view path,
                        const std::optional<Json>& body, const std::string& token);
  APIOutcome exchangeAPI(std::string_view method, std::string_view path, const std::optional<Json>& body,
                         const std::string& token);
  // An exchange with the session's access token. Without one it fails with
  // `guardText` before anything is sent (a null `guardText` sends the
  // request without "Authorization"). An answer that the token has expired
  // or was revoked renews the session once and repeats the exchange; when
  // that does not help the session ends with kSessionExpired.
  APIOutcome accountExchange(const char* guardText, std::string_view method, std::string_view path,
                             const std::optional<Json>& body = std::nullopt);
  template <class R = std::nullptr_t>
  Status accountAPI(const char* guardText, std::string_view method, std::string_view path,
                    const std::optional<Json>& body = std::nullopt, R* result = nullptr) {
    return fillResult(accountExchange(guardText, method, path, body), result);
  }
  // Spends the refresh token for a new pair, unless another thread or
  // process of the program already did: under the data folder's lock the
  // stored session is read first, and a token other than `staleToken` is
  // taken as it is. Returns the access token to use.
  Result<std::string> renewSession(const std::string& staleToken);
  // Ends an account session the relay no longer accepts: both tokens go,
  // the mode becomes "", base URL, e-mail and key stay. Saved.
  void expireSessionLocked();
  // Takes an account sign-in's answer into the session and saves it.
  Result<AuthResult> adoptAccountSignIn(AuthResult auth);
  // The base URL rule of both sign-ins.
  void applySignInBaseURL(std::string_view baseURL);
  // The session's base URL without trailing "/".
  std::string requestOrigin();
  // The access token, or the guard's error when there is none.
  Result<std::string> accountToken(const char* guardText);
  // Callers hold saveMu_ and mu_. Takes the data folder's lock.
  Status saveLocked();

  Platform& platform_;
  HttpClient httpClient_;
  std::mutex mu_;
  // One change that saves (and one renewal) at a time in this process;
  // always taken before mu_, so that the data folder's lock, which a
  // renewal holds while it waits for mu_, is never awaited under mu_ by
  // another thread of the process.
  std::mutex saveMu_;
  SessionState session_;
  // The access token as this process last read or wrote it in the file.
  std::string syncedAccessToken_;
};

// The text of a key that holds CR, LF or NUL: such a key cannot be sent in a
// header and is never stored.
inline constexpr const char* kKeyUnusable = "API Key 含有换行符或空字符，这不是有效的密钥";

// The text of an account session the relay no longer accepts.
inline constexpr const char* kSessionExpired = "登录已过期，请重新登录";
// The text of a relay whose sign-in wants a captcha the program cannot solve.
inline constexpr const char* kCaptchaRequired = "该中转站开启了人机验证，小助理无法完成，请改用 API Key 登录";

// Creates the client and loads "session.json" (a failure leaves the default
// origin and a signed-out session).
std::unique_ptr<Client> NewClient(Platform& platform);

}  // namespace qv
