#include "app/app.h"

#include "app/low_balance.h"
#include "app/page_marks.h"

#include "configurator/engine.h"
#include <thread>

#include "gateway/background_gateway.h"
#include "relay/client.h"
#include "relay/session_state.h"

namespace qv {

App::App(Platform& platform, std::unique_ptr<Client> api, std::unique_ptr<Engine> conf)
    : platform_(platform), api_(std::move(api)), conf_(std::move(conf)) {}

App::~App() = default;

std::unique_ptr<App> NewApp(Platform& platform) {
  auto api = NewClient(platform);
  auto conf = NewEngine(platform);
  return std::make_unique<App>(platform, std::move(api), std::move(conf));
}

void App::startup(Shell* shell) {
  ctx_.store(shell);
  // A gateway that ended (or never started after log-in) is brought back;
  // the probe and the start take up to a few seconds, so not on the
  // caller's task. The window's process never serves the gateway itself:
  // closing the window must not cut Claude Desktop off.
  std::thread([&platform = platform_] {
    (void)repairGatewayAutostart(platform);  // the card's gateway line shows what did not work
    (void)ensureBackgroundGateway(platform);
  }).detach();
}

SessionState App::GetSession() { return api_->GetSession(); }

Status App::Logout() { return api_->Logout(); }

Status App::SelectAPIKey(std::string key) { return api_->SetSelectedKey(key); }

std::string App::GetAppVersion() { return kAppVersion; }

double App::GetLowBalanceThreshold() {
  auto path = lowBalanceFilePathIn(platform_);
  return path ? readLowBalanceThreshold(*path) : 0;
}

Status App::SetLowBalanceThreshold(double threshold) {
  auto path = lowBalanceFilePathIn(platform_);
  if (!path) return fail(path.error());
  return writeLowBalanceThreshold(*path, threshold);
}

bool App::GetConnectionTestNoteSeen() {
  auto path = pageMarksPathIn(platform_);
  return path && readPageMarks(*path).ConnectionTestNoteSeen;
}

Status App::MarkConnectionTestNoteSeen() {
  auto path = pageMarksPathIn(platform_);
  if (!path) return fail(path.error());
  return updatePageMarks(*path, [](PageMarks& marks) { marks.ConnectionTestNoteSeen = true; });
}

void App::OpenExternalURL(std::string url) {
  if (Shell* shell = ctx()) shell->openURL(url);
  else platform_.openURL(url);
}

}  // namespace qv
