// The Claude Desktop gateway as a background process of its own
// (`qorvane-assistant gateway`), so Claude Desktop keeps working while the
// window is closed and after the next log-in. Exactly one runs per user: it
// holds the lock "gateway.lock" in the data folder for its whole life, with
// its process id in it. The window, `serve` and `call` only start it, stop
// it and ask it who it is.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

// The log-in entry that starts the gateway.
inline constexpr const char* kGatewayLoginStartID = "qorvane-assistant-gateway";
inline constexpr const char* kGatewayLoginStartName = "QorvaneAPI小助理本地网关";

// The gateway's port: 47232, the port Claude Desktop is configured with.
int gatewayPort();
// Lets the browser tests' twin run its gateway on a port of their choice.
// The shipped program never calls it.
void overrideGatewayPort(int port);

// The gateway's files in the data folder: "gateway.lock", "gateway.log".
Result<std::filesystem::path> gatewayLockPath(const Platform& platform);
Result<std::filesystem::path> gatewayLogPath(const Platform& platform);

// What answers on a loopback port.
struct GatewayProbe {
  enum class Kind { Nobody, Ours, Other };
  Kind kind = Kind::Nobody;
  // Ours: the gateway's process id.
  long pid = 0;
};
// Asks 127.0.0.1:`port` for the gateway's health answer, waiting at most
// `timeout`. A connection that does not answer as our gateway is Other.
GatewayProbe probeGateway(int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// The gateway's state for the Claude Desktop card.
struct GatewayState {
  // "running", "stopped" or "port_taken".
  std::string Status;
  // The card's text: "本地网关运行中", "本地网关未运行" or
  // "端口 47232 被其他程序占用（<process name>）".
  std::string Message;
  // The process serving the port (ours or the other program's); 0: unknown.
  long PID = 0;
  int Port = 0;
  // Whether Claude Desktop is configured (the gateway has a target).
  bool Configured = false;
  // Whether the gateway starts at log-in.
  bool Autostart = false;

  static constexpr auto jsonFields() {
    return std::tuple{field("status", &GatewayState::Status), field("message", &GatewayState::Message),
                      field("pid", &GatewayState::PID), field("port", &GatewayState::Port),
                      field("configured", &GatewayState::Configured),
                      field("autostart", &GatewayState::Autostart)};
  }
};
GatewayState inspectGateway(Platform& platform);

// Whether "claude_desktop_proxy.json" names a target.
bool claudeDesktopGatewayConfigured(const Platform& platform);

// Starts `executable gateway` detached and waits (up to `wait`) until it
// answers. Fails with the text the user sees when the port is held by
// another program or the gateway did not come up. Used by the self-update
// hand-over to start the new executable's gateway.
Status startBackgroundGateway(Platform& platform, const std::filesystem::path& executable,
                              std::chrono::milliseconds wait = std::chrono::seconds(5));

// Ends the running background gateway (the holder of its lock) and waits
// until it has ended, so its executable can be replaced. True when one was
// running. Used by the undo of Claude Desktop and the self-update hand-over.
Result<bool> stopBackgroundGateway(Platform& platform);

// When Claude Desktop is configured and no gateway answers on the port,
// starts one from this executable. Fails as startBackgroundGateway does,
// and when another program holds the port.
Status ensureBackgroundGateway(Platform& platform);

// Adds (naming this executable with "gateway") or removes the log-in entry.
Status writeGatewayAutostart(Platform& platform, bool enabled);

// When the log-in entry exists, points it at the running executable (every
// start of the program does this, so a moved program keeps its gateway
// starting at log-in). No entry: nothing is done.
Status repairGatewayAutostart(Platform& platform);

// `qorvane-assistant gateway`: takes the lock, loads the configuration,
// serves until the process is ended; its health answer names `version`
// and its process id. Returns the exit code: 1 when another
// gateway already runs (saying which process serves) or the port cannot
// be bound.
int runBackgroundGateway(Platform& platform, const std::string& version);

}  // namespace qv
