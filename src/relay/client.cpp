#include "relay/client.h"

#include <chrono>

#include "app/settings.h"
#include "relay/session_store.h"
#include "support/strings.h"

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
  if (trimSpace(session_.BaseURL).empty()) session_.BaseURL = settings::kDefaultRelayOrigin;
  return {};
}

Status Client::saveLocked() {
  auto path = sessionFilePath();
  if (!path) return fail(path.error());
  return writeSessionFile(*path, session_);
}

Status Client::SaveSession() {
  std::lock_guard lock(mu_);
  return saveLocked();
}

Status Client::ClearSession() {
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
  std::lock_guard lock(mu_);
  session_.BaseURL = trimRight(trimSpace(url), "/");
  if (session_.BaseURL.empty()) session_.BaseURL = settings::kDefaultRelayOrigin;
  return saveLocked();
}

Status Client::SetSelectedKey(std::string_view key) {
  std::string trimmed = trimSpace(key);
  if (breaksHeaderLine(trimmed)) return fail(kKeyUnusable);
  std::lock_guard lock(mu_);
  session_.SelectedKey = std::move(trimmed);
  return saveLocked();
}

std::string Client::requestOrigin() {
  std::lock_guard lock(mu_);
  return trimRight(session_.BaseURL, "/");
}

Result<APIPayload> Client::exchangeAPI(std::string_view method, std::string_view path,
                                       const std::optional<Json>& body, const std::string& token,
                                       std::string& answerBody) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = requestOrigin() + std::string(path);
  if (body) request.body = encodeJSON(*body);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);

  auto response = httpClient_.send(request);
  if (!response) return fail("网络请求失败: " + response.error());
  if (!response->readError.empty()) return fail("读取响应失败: " + response->readError);
  answerBody = std::move(response->body);
  return readAPIAnswer(response->status, answerBody);
}

}  // namespace qv
