#include <string>
#include <vector>

#include "app/transports.h"
#include "gateway/background_gateway.h"
#include "platform/program_start.h"
#include "files/write_lock.h"
#include "updater/handover.h"

#ifdef QV_E2E_TWIN
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/stop_point.h"
#include "net/client_policy.h"
#include "updater/remote_config.h"

namespace {

// The kill tests name a step in QV_E2E_STOP_AT ("configure.written", or
// "file.replaced#2" for its second time): there the twin writes the step's
// name to the file QV_E2E_STOP_MARK and waits to be killed.
void holdAtStopPoint(const qv::Platform& platform) {
  const std::string step0 = platform.getEnv("QV_E2E_STOP_AT").value_or("");
  const std::string mark = platform.getEnv("QV_E2E_STOP_MARK").value_or("");
  if (step0.empty() || mark.empty()) return;
  std::string step = step0;
  int wanted = 1;
  if (auto hash = step.find('#'); hash != std::string::npos) {
    wanted = std::atoi(step.c_str() + hash + 1);
    step.resize(hash);
  }
  qv::setStopPointHook([step, wanted, mark](std::string_view reached) {
    static std::atomic<int> seen{0};
    if (reached != step || ++seen != wanted) return;
    std::ofstream(mark) << reached << "\n";
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  });
}

}  // namespace
#endif

int main(int argc, char** argv) {
  auto platform = qv::newNativePlatform();
#ifdef QV_E2E_TWIN
  // The browser tests' twin reads the remote configuration from their own
  // local server.
  if (const auto url = platform->getEnv("QV_E2E_REMOTE_CONFIG_URL")) qv::overrideRemoteConfigURL(*url);
  // And runs its background gateway on a free port of theirs, not on the
  // machine's 47232.
  if (const auto port = platform->getEnv("QV_E2E_GATEWAY_PORT")) qv::overrideGatewayPort(std::atoi(port->c_str()));
  // And trusts their throw-away certificate authority instead of the
  // system's, so their fake relays can be reached over TLS.
  if (const auto ca = platform->getEnv("QV_E2E_TRUST_CA"); ca && !ca->empty()) qv::trustAuthoritiesForTesting(*ca);
  // The start-up benchmark (bench/start.sh) times its window until the
  // tools screen has painted.
  const bool startMark = !platform->getEnv("QV_E2E_START_MARK").value_or("").empty();
  holdAtStopPoint(*platform);
#else
  const bool startMark = false;
#endif
  std::vector<std::string> args = qv::programArguments(argc, argv);
  // Started by a self-update to swap in the new executable (updater/handover.h).
  if (!args.empty() && args.front() == qv::kHandoverCommand) {
    auto plan = qv::parseHandoverArguments({args.begin() + 1, args.end()});
    if (!plan) return 2;
    // The background gateway runs from the executable being replaced (on
    // Windows its file could not be renamed while it runs): it stops before
    // the swap and starts again afterwards from whichever executable is then
    // in place, when it was running or Claude Desktop is configured.
    bool gatewayWasRunning = false;
    qv::HandoverHooks hooks{
        .stopBackgroundGateway = [&] { gatewayWasRunning = qv::stopBackgroundGateway(*platform).value_or(false); },
        .startBackgroundGateway =
            [&] {
              if (gatewayWasRunning || qv::claudeDesktopGatewayConfigured(*platform))
                (void)qv::startBackgroundGateway(*platform, plan->executable);  // the next window start tries again
            },
    };
    return qv::runHandover(*platform, *plan, hooks);
  }
  // The executable's backup from an earlier update is no longer needed.
  qv::removeUpdateBackupLater(*platform);
  if (args.empty()) return qv::runWindowTransport(*platform, startMark);
  qv::attachStandardStreams();
  const std::string command = args.front();
  args.erase(args.begin());
  // The data folder's lock file names which of the program's processes
  // holds it, so a writer kept waiting can tell the user (a window by default).
  if (command == "call") {
    qv::setLockHolder(qv::LockHolder::Call);
    return qv::runCallTransport(*platform, args);
  }
  if (command == "serve") {
    qv::setLockHolder(qv::LockHolder::Serve);
    return qv::runServeTransport(*platform, args);
  }
  if (command == "gateway" && args.empty()) {
    qv::setLockHolder(qv::LockHolder::Gateway);
    return qv::runGatewayTransport(*platform);
  }
  // Anything else: show how to use the command line.
  return qv::runCallTransport(*platform, {});
}
