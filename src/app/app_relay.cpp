// The relay operations: each forwards to the relay client unchanged.
#include "app/app.h"
#include "relay/client.h"
#include "relay/records.h"

namespace qv {

// The handlers in operations.cpp fill these parameters by position from the caller's JSON array.
// Swapping two strings here would still compile but silently mix up the caller's values.
Result<AuthResult> App::Login(std::string baseURL, std::string email, std::string password) {
  return api_->Login(baseURL, email, password);
}

Result<AuthResult> App::Login2FA(std::string baseURL, std::string tempToken, std::string code) {
  return api_->Login2FA(baseURL, tempToken, code);
}

Result<PublicSettings> App::GetPublicSettings(std::string baseURL) { return api_->GetPublicSettings(baseURL); }

Result<KeyUsageSummary> App::LoginWithKey(std::string baseURL, std::string apiKey) {
  return api_->LoginWithKey(baseURL, apiKey);
}

Result<KeyUsageSummary> App::GetKeyUsageSummary() { return api_->GetKeyUsageSummary(); }

Result<UserProfile> App::GetProfile() { return api_->GetProfile(); }

// The optional tells "no list" apart from an empty list, and whichever the client returns is
// passed on as it is.
Result<std::optional<std::vector<APIKeyItem>>> App::ListAPIKeys() { return api_->ListAPIKeys(); }

Result<std::optional<std::vector<UsageLogItem>>> App::ListUsageLogs(std::int64_t count) {
  return api_->ListUsageLogs(count);
}

Result<UsageQueryResult> App::QueryUsage(UsageQuery query) { return api_->QueryUsage(query); }

Result<std::optional<std::vector<GroupInfo>>> App::ListAvailableGroups() { return api_->ListAvailableGroups(); }

Result<ModelPlazaData> App::GetModelPlaza() { return api_->GetModelPlaza(); }

Result<RedeemResult> App::RedeemCode(std::string code) { return api_->RedeemCode(code); }

// A groupID of 7 is passed on as 7, while 0 and negative numbers both become nullopt.
Result<APIKeyItem> App::CreateAPIKey(std::string name, std::int64_t groupID) {
  // The page sends 0 for "no group".
  return api_->CreateAPIKey(name, groupID > 0 ? std::optional<std::int64_t>(groupID) : std::nullopt);
}

// A Status carries no value, so on success the caller receives the JSON text "null".
Status App::DeleteAPIKey(std::int64_t keyID) { return api_->DeleteAPIKey(keyID); }

Status App::ChangePassword(std::string oldPassword, std::string newPassword) {
  return api_->ChangePassword(oldPassword, newPassword);
}

Result<APIKeyItem> App::UpdateAPIKey(std::int64_t keyID, Json fields) { return api_->UpdateAPIKey(keyID, fields); }

Result<std::optional<std::vector<SubscriptionItem>>> App::GetSubscriptions() { return api_->GetSubscriptions(); }

Result<std::optional<std::vector<Announcement>>> App::ListAnnouncements() { return api_->ListAnnouncements(); }

Status App::MarkAnnouncementRead(std::int64_t announcementID) { return api_->MarkAnnouncementRead(announcementID); }

Result<std::optional<UsageStats>> App::GetUsageStats(std::string startDate, std::string endDate) {
  return api_->GetUsageStats(startDate, endDate);
}

}  // namespace qv
