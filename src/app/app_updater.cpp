// PLACEHOLDER bodies of the updater operations; replaced with the updater.
#include "app/app.h"
#include "updater/update_check.h"

namespace qv {
std::string App::GetRemoteConfigURL() { return ""; }
UpdateCheckResult App::CheckRemoteConfig() { return {}; }
Status App::StartSelfUpdate(std::string, std::string) { return fail("尚未实现"); }
}  // namespace qv
