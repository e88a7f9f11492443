// Bound operations of the remote configuration and the self-update.
#include <chrono>
#include <thread>

#include "app/app.h"
#include "support/json.h"
#include "updater/handover.h"
#include "updater/remote_config.h"
#include "updater/self_update.h"
#include "updater/update_check.h"

namespace qv {

namespace {

// The hand-over script waits for this process to end; the pause lets the
// page show the last report before the window goes.
constexpr std::chrono::milliseconds kQuitDelay{450};

}  // namespace

std::string App::GetRemoteConfigURL() { return remoteConfigURL(); }

SupportDefaults App::GetSupportDefaults() { return {DefaultSupportConfig(), DefaultPromoConfig()}; }

std::string App::TakeUpdateOutcome() { return qv::readAndClearUpdateOutcome(platform()); }

UpdateOutcome App::GetUpdateOutcome() { return readUpdateOutcome(platform()); }

void App::DismissUpdateOutcome() { removeUpdateOutcome(platform()); }

UpdateCheckResult App::CheckRemoteConfig() {
  auto found = CheckForUpdate(remoteConfigURL());
  std::lock_guard lock(testsMu_);
  offeredVersion_ = found.HasUpdate ? found.LatestVersion : "";
  return found;
}

Status App::StartSelfUpdate(std::string downloadURL, std::string expectedSHA256) {
  Shell* shell = ctx();
  auto emitProgress = [shell](const DownloadProgress& p) {
    if (shell != nullptr) shell->emit("update:progress", encode(p));
  };
  std::string version;
  {
    std::lock_guard lock(testsMu_);
    version = offeredVersion_;
  }
  auto applied = DownloadAndApplyUpdate(UpdateContext{.platform = platform(), .version = version}, downloadURL,
                                        expectedSHA256, emitProgress);
  if (!applied) return applied;
  if (shell != nullptr) {
    std::thread([shell] {
      std::this_thread::sleep_for(kQuitDelay);
      shell->quit();
    }).detach();
  }
  return {};
}

}  // namespace qv
