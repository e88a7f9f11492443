// qorvane-page-records: writes the page's TypeScript types of the records the
// bound operations answer with (and take, and the events carry) from their
// JSON field tables, so the page never describes a record a second time.
//
//   qorvane-page-records FILE          writes FILE when its text differs
//   qorvane-page-records --check FILE  fails when FILE is not what it would write
//
// The build runs the first form before it builds the page; the file is kept
// in the repository as well, so the page builds and type-checks on its own.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "configurator/connection_check.h"
#include "configurator/overrides.h"
#include "configurator/status.h"
#include "gateway/background_gateway.h"
#include "relay/records.h"
#include "relay/session_state.h"
#include "support/typescript_records.h"
#include "updater/handover.h"
#include "updater/remote_config.h"
#include "updater/self_update.h"
#include "updater/update_check.h"

namespace {

using namespace qv;

constexpr const char* kHeader =
    "// Written by qorvane-page-records (src/app/page_records.cpp) from the\n"
    "// program's JSON field tables; the build rewrites it. Do not edit.\n\n";

std::expected<std::string, std::string> pageRecords() {
  TypeScriptRecords records;
  records.add<SessionState>("SessionState")
      .add<UserProfile>("UserProfile")
      .add<AuthResult>("AuthResult")
      .add<PublicSettings>("PublicSettings")
      .add<KeyUsageSummary>("KeyUsageSummary")
      .add<GroupInfo>("GroupInfo")
      .add<APIKeyItem>("APIKeyItem")
      .add<UsageLogItem>("UsageLogItem")
      .add<UsageQuery>("UsageQuery")
      .add<UsageQueryResult>("UsageQueryResult")
      .add<RedeemResult>("RedeemResult")
      .add<SubscriptionWindow>("SubscriptionWindow")
      .add<SubscriptionItem>("SubscriptionItem")
      .add<Announcement>("Announcement")
      .add<UsageStats>("UsageStats")
      .add<PlazaPriceInterval>("PlazaPriceInterval")
      .add<PlazaPricing>("PlazaPricing")
      .add<PlazaOfficialPricing>("PlazaOfficialPricing")
      .add<PlazaModel>("PlazaModel")
      .add<PlazaGroup>("PlazaGroup")
      .add<ModelPlazaData>("ModelPlazaData")
      .add<AppConfigStatus>("AppConfigStatus")
      .add<ConfigOverride>("ConfigOverride")
      .add<ConnectionTimings>("ConnectionTimings")
      .add<LedgerProof>("LedgerProof")
      .add<ConnectionTestResult>("ConnectionTestResult")
      .add<GatewayState>("GatewayState")
      .add<SupportConfig>("SupportConfig")
      .add<PromoConfig>("PromoConfig")
      .add<SupportDefaults>("SupportDefaults")
      .add<UpdateCheckResult>("UpdateCheckResult")
      .add<DownloadProgress>("DownloadProgress")
      .add<UpdateOutcome>("UpdateOutcome");
  auto text = records.text();
  if (!text) return text;
  // One line feed at the end, not an empty line.
  if (text->ends_with("\n\n")) text->pop_back();
  return kHeader + *text;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: qorvane-page-records [--check] FILE\n";
    return 2;
  }
  std::string path = argv[argc - 1];
  auto wanted = pageRecords();
  if (!wanted) {
    std::cerr << "qorvane-page-records: " << wanted.error() << "\n";
    return 1;
  }
  std::string present;
  bool found = readFile(path, present);
  if (found && present == *wanted) return 0;
  if (check) {
    std::cerr << path << " is not what the field tables give; the build rewrites it "
              << "(or run qorvane-page-records " << path << ")\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *wanted;
  if (!out.flush()) {
    std::cerr << "qorvane-page-records: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
