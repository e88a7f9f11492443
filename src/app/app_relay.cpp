// PLACEHOLDER bodies of the relay operations; replaced with the relay client.
#include "app/app.h"
#include "relay/records.h"

namespace qv {
namespace {
const char* kNotYet = "尚未实现";
}
Result<AuthResult> App::Login(std::string, std::string, std::string) { return fail(kNotYet); }
Result<KeyUsageSummary> App::LoginWithKey(std::string, std::string) { return fail(kNotYet); }
Result<KeyUsageSummary> App::GetKeyUsageSummary() { return fail(kNotYet); }
Result<UserProfile> App::GetProfile() { return fail(kNotYet); }
Result<std::vector<APIKeyItem>> App::ListAPIKeys() { return fail(kNotYet); }
Result<std::vector<UsageLogItem>> App::ListUsageLogs(std::int64_t) { return fail(kNotYet); }
Result<UsageQueryResult> App::QueryUsage(UsageQuery) { return fail(kNotYet); }
Result<std::vector<GroupInfo>> App::ListAvailableGroups() { return fail(kNotYet); }
Result<ModelPlazaData> App::GetModelPlaza() { return fail(kNotYet); }
Result<RedeemResult> App::RedeemCode(std::string) { return fail(kNotYet); }
Result<APIKeyItem> App::CreateAPIKey(std::string, std::int64_t) { return fail(kNotYet); }
Status App::DeleteAPIKey(std::int64_t) { return fail(kNotYet); }
Status App::ChangePassword(std::string, std::string) { return fail(kNotYet); }
}  // namespace qv
