// Bound operations of the tool configurator and the process control: each
// reads the session's base URL and selected key at the moment of the call.
#include "app/app.h"
#include "configurator/engine.h"
#include "configurator/status.h"
#include "gateway/background_gateway.h"
#include "process/codex_cli.h"
#include "process/restart_app.h"
#include "process/stop_app.h"
#include "relay/client.h"
#include "relay/session_state.h"
#include "tools/tools.h"

namespace qv {

namespace {

// Codex's background app server outlives its windows and keeps the key it
// started with: after a write it is restarted when it runs, and the card
// says what still uses the old setup.
void restartCodexAfterWrite(Platform& platform, Result<AppConfigStatus>& status, bool configured) {
  if (!status) return;
  switch (restartCodexAppServer(platform)) {
    case AppServerRestart::Restarted:
      status->CheckMessage += "（已重启 Codex 后台服务；已开着的 Codex 窗口请关掉重开）";
      break;
    case AppServerRestart::Failed:
      status->CheckMessage +=
          "（Codex 后台服务没能自动重启：已开着的 Codex 窗口在重开前仍用旧密钥，可运行 codex app-server daemon "
          "restart）";
      break;
    case AppServerRestart::NotRunning:
      break;
  }
  // Sessions made with Codex's own provider stay with it: resuming one goes
  // to that provider (measured with Codex 0.177.4).
  if (configured) status->CheckMessage += "（之前用 Codex 自带供应商的会话仍归原供应商，继续它们不会经过QorvaneAPI）";
}

// After a successful write of a desktop tool's files, starts it again when
// asked; the tool was stopped once before the write (`runningPath` is what
// that stop reported). The files are written either way, so a failed
// restart does not fail the call: the fresh status carries its reason for
// the card, which asks the user to open the tool by hand.
Result<AppConfigStatus> restartAfterWrite(Platform& platform, const Tool* tool, const std::string& runningPath,
                                          bool restart, Result<AppConfigStatus> status) {
  if (!status) return status;
  if (restart && tool != nullptr && tool->processes) {
    if (auto restarted = startStoppedApp(platform, *tool, runningPath); !restarted)
      status->RestartError = restarted.error();
  }
  return status;
}

// Stops the tool before its files are written; the executable it reported.
std::string stopBeforeWrite(Platform& platform, const Tool* tool) {
  return tool != nullptr ? StopAppBeforeWrite(platform, *tool) : "";
}

}  // namespace

std::vector<AppConfigStatus> App::ScanApps() {
  const auto session = api().GetSession();
  return conf().ScanAll(session.SelectedKey, session.BaseURL);
}

Result<AppConfigStatus> App::CheckApp(std::string appID) {
  const auto session = api().GetSession();
  return conf().CheckOne(appID, session.SelectedKey, session.BaseURL);
}

Result<AppConfigStatus> App::ChooseAppConfigFile(std::string appID) {
  std::string chosen;
  if (Shell* shell = ctx()) chosen = shell->openFileDialog("选择应用的配置文件", "", "", {});
  if (!chosen.empty()) {
    if (auto stored = conf().SetCustomPath(appID, chosen); !stored) return fail(stored.error());
  }
  return CheckApp(appID);
}

Result<AppConfigStatus> App::ConfigureApp(std::string appID, std::string modelName, bool restart) {
  const auto session = api().GetSession();
  // Without the key's model list the writers fall back to the default models.
  auto models = api().FetchKeyModels(session.BaseURL, session.SelectedKey);
  const Tool* tool = findTool(appID);
  const std::string running = stopBeforeWrite(platform(), tool);

  ConfigureRequest request{
      .AppID = appID,
      .CustomPath = "",
      .BaseURL = session.BaseURL,
      .APIKey = session.SelectedKey,
      .ModelName = modelName,
      .Models = models ? std::move(*models) : std::vector<std::string>{},
  };
  auto status = tool != nullptr ? conf().ConfigureApp(*tool, request) : conf().ConfigureApp(request);
  if (status && tool != nullptr && tool->feedsGateway) {
    // Claude Desktop now sends to the background gateway: it starts at
    // log-in from now on, and at once when none answers. A gateway that
    // cannot start (the port is another program's) is what the card's
    // gateway line shows; the files are written all the same.
    (void)writeGatewayAutostart(platform(), true);
    (void)ensureBackgroundGateway(platform());
  }
  if (tool != nullptr && tool->hasAppServer) restartCodexAfterWrite(platform(), status, true);
  return restartAfterWrite(platform(), tool, running, restart, std::move(status));
}

std::string App::BuildDiagnosticReport() {
  const auto session = api().GetSession();
  return conf().BuildDiagnosticReport(session.SelectedKey, session.BaseURL) + connectionTestReport();
}

Result<AppConfigStatus> App::RestoreApp(std::string appID, bool restart) {
  const auto session = api().GetSession();
  const Tool* tool = findTool(appID);
  const std::string running = stopBeforeWrite(platform(), tool);
  auto status = tool != nullptr ? conf().RestoreApp(*tool, session.SelectedKey, session.BaseURL)
                                : conf().RestoreApp(appID, session.SelectedKey, session.BaseURL);
  if (status && tool != nullptr && tool->feedsGateway) {
    // Nothing sends to the gateway any more: it ends and stays off.
    if (auto removed = writeGatewayAutostart(platform(), false); !removed) return fail(removed.error());
    if (auto stopped = stopBackgroundGateway(platform()); !stopped) return fail(stopped.error());
  }
  if (tool != nullptr && tool->hasAppServer) restartCodexAfterWrite(platform(), status, false);
  return restartAfterWrite(platform(), tool, running, restart, std::move(status));
}

Status App::RestartApp(std::string appID) {
  const Tool* tool = findTool(appID);
  if (tool == nullptr) return fail(kCommandLineTool);
  return qv::RestartApp(platform(), *tool);
}

}  // namespace qv
