// PLACEHOLDER bodies of the configurator operations; replaced with the configurator.
#include "app/app.h"
#include "configurator/status.h"

namespace qv {
namespace {
const char* kNotYet = "尚未实现";
}
std::vector<AppConfigStatus> App::ScanApps() { return {}; }
Result<AppConfigStatus> App::CheckApp(std::string) { return fail(kNotYet); }
Result<AppConfigStatus> App::ChooseAppConfigFile(std::string) { return fail(kNotYet); }
Result<AppConfigStatus> App::ConfigureApp(std::string, std::string, bool) { return fail(kNotYet); }
std::string App::BuildDiagnosticReport() { return ""; }
Status App::RestartApp(std::string) { return fail(kNotYet); }
}  // namespace qv
