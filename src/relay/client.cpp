#include "relay/client.h"

#include <chrono>

#include "app/settings.h"
#include "relay/session_store.h"
#include "support/strings.h"
#include "files/write_lock.h"

namespace qv {

namespace {

// For the whole of each exchange: connecting, sending, waiting, reading.
constexpr std::chrono::seconds kExchangeLimit{20};

}  // namespace

Client::Client(Platform& platform) : platform_(platform), httpClient_(kExchangeLimit) {
  session_.BaseURL = settings::kDefaultRelayOrigin;
}

std::unique_ptr<Client> NewClient(Platform& platform) {
  auto client = std::make_unique<Client>(platform);
  (void)client->LoadSession();  // a missing or broken file leaves the defaults
  return client;
}

Result<std::filesystem::path> Client::sessionFilePath() const { return sessionFilePathIn(platform_); }

Status Client::LoadSession() {
  std::lock_guard lock(mu_);
  auto path = sessionFilePath();
  if (!path) return fail(path.error());
  auto loaded = readSessionFile(*path);
  if (!loaded) return fail(loaded.error());
  session_ = std::move(*loaded);
  syncedAccessToken_ = session_.AccessToken;
  if (trimSpace(session_.BaseURL).empty()) session_.BaseURL = settings::kDefaultRelayOrigin;
  return {};
}

Status Client::saveLocked() {
  auto path = sessionFilePath();
  if (!path) return fail(path.error());
  auto held = lockDataFolder(path->parent_path());
  if (!held) return fail(held.error());
  // Another process may have renewed the tokens since this one last read
  // or wrote the file; writing the tokens of memory over them would store a
  // spent refresh token. Tokens this process has not changed itself are
  // taken from the file.
  if (session_.Mode == "account" && session_.AccessToken == syncedAccessToken_) {
    if (auto stored = readSessionFile(*path); stored && stored->Mode == "account" &&
                                              stored->Email == session_.Email && !stored->AccessToken.empty() &&
                                              stored->AccessToken != session_.AccessToken) {
      session_.AccessToken = stored->AccessToken;
      session_.RefreshToken = stored->RefreshToken;
    }
  }
  auto written = writeSessionFile(*held, session_);
  if (written) syncedAccessToken_ = session_.AccessToken;
  return written;
}

Status Client::SaveSession() {
  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  return saveLocked();
}

Status Client::ClearSession() {
  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  if (auto path = sessionFilePath()) {
    if (auto removed = removeSessionFile(*path); !removed) return removed;
  }
  session_ = SessionState{.BaseURL = session_.BaseURL};
  return {};
}

SessionState Client::GetSession() {
  std::lock_guard lock(mu_);
  return session_;
}

Status Client::SetBaseURL(std::string_view url) {
  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  session_.BaseURL = trimRight(trimSpace(url), "/");
  if (session_.BaseURL.empty()) session_.BaseURL = settings::kDefaultRelayOrigin;
  return saveLocked();
}

Status Client::SetSelectedKey(std::string_view key) {
  std::string trimmed = trimSpace(key);
  if (breaksHeaderLine(trimmed)) return fail(kKeyUnusable);
  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  session_.SelectedKey = std::move(trimmed);
  return saveLocked();
}

std::string Client::requestOrigin() {
  std::lock_guard lock(mu_);
  // LoadSession keeps a stored trailing "/", so it is cut here too; otherwise "/" plus a path "/x"
  // would give "//x".
  return trimRight(session_.BaseURL, "/");
}

Client::APIOutcome Client::exchangeAt(const std::string& origin, std::string_view method, std::string_view path,
                                      const std::optional<Json>& body, const std::string& token) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = origin + std::string(path);
  if (body) request.body = encodeJSON(*body);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);

  auto response = httpClient_.send(request);
  if (!response) return std::unexpected(APIFailure{.text = "网络请求失败: " + response.error()});
  if (!response->readError.empty()) {
    return std::unexpected(APIFailure{.text = "读取响应失败: " + response->readError, .status = response->status});
  }
  auto payload = readAPIAnswerFully(response->status, response->body, response->retryAfterSeconds);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return APIAnswer{.payload = std::move(*payload), .body = std::move(response->body)};
}

Client::APIOutcome Client::exchangeAPI(std::string_view method, std::string_view path,
                                       const std::optional<Json>& body, const std::string& token) {
  return exchangeAt(requestOrigin(), method, path, body, token);
}

namespace {

// The relay's words for an access token it no longer takes: a renewal may
// help (an expired token, a session bound to another address) or show that
// the session is over (revoked after a password change, account disabled).
bool sessionRefused(const APIFailure& failure) {
  if (failure.status != 401) return false;
  return failure.word == "TOKEN_EXPIRED" || failure.word == "TOKEN_REVOKED" || failure.word == "USER_INACTIVE" ||
         failure.word == "SESSION_BINDING_MISMATCH";
}

// The answer of "/api/v1/auth/refresh".
struct RenewedTokens {
  std::string AccessToken;
  std::string RefreshToken;
  static constexpr auto jsonFields() {
    return std::tuple{field("access_token", &RenewedTokens::AccessToken),
                      field("refresh_token", &RenewedTokens::RefreshToken)};
  }
};

}  // namespace

Client::APIOutcome Client::accountExchange(const char* guardText, std::string_view method, std::string_view path,
                                           const std::optional<Json>& body) {
  std::string token;
  if (guardText != nullptr) {
    auto guarded = accountToken(guardText);
    if (!guarded) return std::unexpected(APIFailure{.text = guarded.error()});
    token = std::move(*guarded);
  } else {
    token = GetSession().AccessToken;
  }
  auto outcome = exchangeAPI(method, path, body, token);
  if (outcome || token.empty() || !sessionRefused(outcome.error())) return outcome;

  // The first renewal may only take up a token another process stored; one
  // that has since expired as well is renewed in the second round.
  for (int round = 0; round < 2; ++round) {
    auto renewed = renewSession(token);
    if (!renewed) return std::unexpected(APIFailure{.text = renewed.error()});
    token = std::move(*renewed);
    outcome = exchangeAPI(method, path, body, token);
    if (outcome || !sessionRefused(outcome.error())) return outcome;
  }
  // Even a fresh token is refused: the session is over.
  std::lock_guard saving(saveMu_);
  std::lock_guard lock(mu_);
  if (session_.AccessToken == token) expireSessionLocked();
  return std::unexpected(APIFailure{.text = kSessionExpired, .status = 401});
}

void Client::expireSessionLocked() {
  session_.Mode.clear();
  session_.AccessToken.clear();
  session_.RefreshToken.clear();
  (void)saveLocked();  // the sign-in view shows all the same
}

Result<std::string> Client::renewSession(const std::string& staleToken) {
  std::lock_guard renewing(saveMu_);
  std::string refreshToken;
  {
    std::lock_guard lock(mu_);
    // Another thread renewed (or ended) the session while this one waited.
    if (session_.AccessToken != staleToken) {
      if (session_.AccessToken.empty()) return fail(kSessionExpired);
      return session_.AccessToken;
    }
    refreshToken = session_.RefreshToken;
  }

  // The window, `serve` and `call` may all find the token expired at once:
  // under the data folder's lock, the first one spends the refresh token and
  // stores the new pair before anybody else reads the file.
  auto path = sessionFilePath();
  std::optional<WriteLock> held;
  if (path) {
    auto taken = lockDataFolder(path->parent_path());
    if (!taken) return fail(taken.error());
    held.emplace(std::move(*taken));
    if (auto stored = readSessionFile(*path); stored && stored->AccessToken != staleToken) {
      std::lock_guard lock(mu_);
      if (stored->Mode == "account" && !stored->AccessToken.empty()) {
        session_.AccessToken = stored->AccessToken;
        session_.RefreshToken = stored->RefreshToken;
        syncedAccessToken_ = session_.AccessToken;
        return session_.AccessToken;
      }
      // Signed out or ended elsewhere.
      expireSessionLocked();
      return fail(kSessionExpired);
    } else if (stored) {
      refreshToken = stored->RefreshToken;
    }
  }

  if (refreshToken.empty()) {
    std::lock_guard lock(mu_);
    expireSessionLocked();
    return fail(kSessionExpired);
  }
  RenewedTokens tokens;
  auto outcome = exchangeAPI("POST", "/api/v1/auth/refresh", Json{{"refresh_token", refreshToken}}, "");
  Status filled = fillResult(outcome, &tokens);
  if (!outcome) {
    // No answer, a rate limit or a fault of the relay: the session may still
    // be good, so it stays for the next try.
    const int status = outcome.error().status;
    if (status == 0 || status == 429 || status >= 500) return fail(outcome.error().text);
  }
  std::lock_guard lock(mu_);
  if (!filled || tokens.AccessToken.empty() || breaksHeaderLine(tokens.AccessToken)) {
    expireSessionLocked();
    return fail(kSessionExpired);
  }
  session_.AccessToken = tokens.AccessToken;
  // An answer without a new refresh token leaves the old one in force.
  if (!tokens.RefreshToken.empty()) session_.RefreshToken = tokens.RefreshToken;
  (void)saveLocked();  // the new token works for this run even unsaved
  return session_.AccessToken;
}

}  // namespace qv
