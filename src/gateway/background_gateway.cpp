#include "gateway/background_gateway.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "gateway/gateway_address.h"
#include "gateway/gateway_log.h"
#include "gateway/gateway_server.h"
#include "files/data_folder.h"
#include "platform/instance_lock.h"
#include "platform/login_start.h"
#include "support/utf8_path.h"
#include "platform/process_control.h"
#include "files/file_io.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// Written into the health answer by runBackgroundGateway and compared by probeGateway. If it
// changes, a gateway still running under the old name is reported as another program.
constexpr const char* kServiceName = "qorvane-assistant-gateway";

std::atomic<int> portInUse{kGatewayPort};

// Callers pass 0 when the listening process could not be found, which leads to the same fallback
// name as a process without a readable name.
std::string portTakenText(int port, long pid) {
  std::string name = pid > 0 ? processName(pid) : "";
  if (name.empty()) name = "未知程序";
  return "端口 " + std::to_string(port) + " 被其他程序占用（" + name + "）";
}

// Waits until `done` holds, checking every 100 ms, for at most `limit`.
template <class F>
bool waitUntil(std::chrono::milliseconds limit, F done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

int gatewayPort() { return portInUse.load(); }

void overrideGatewayPort(int port) { portInUse.store(port); }

Result<fs::path> gatewayLockPath(const Platform& platform) { return dataFilePath(platform, "gateway.lock"); }

Result<fs::path> gatewayLogPath(const Platform& platform) { return dataFilePath(platform, "gateway.log"); }

// Sorts the port by who answers: no connection within the timeout gives a default probe, a correct
// health answer gives Ours with its process id, and whatever else accepts the connection is Other.
GatewayProbe probeGateway(int port, std::chrono::milliseconds timeout) {
  asio::io_context io{1};
  asio::ip::tcp::socket socket(io);
  const asio::ip::tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  const std::string request = std::string("GET ") + kGatewayHealthPath +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  bool connected = false;
  // Connect, write and read are chained, each started by the handler before it. The handlers use
  // this function's locals by reference, which works because they run only inside run_for below,
  // on this thread.
  socket.async_connect(at, [&](const boost::system::error_code& ec) {
    if (ec) return;
    connected = true;
    asio::async_write(socket, asio::buffer(request), [&](const boost::system::error_code& wec, std::size_t) {
      if (wec) return;
      // Reads until the server closes the connection, as the request asks, or 16 KiB have arrived.
      // The end of the stream is reported as an error, so the handler ignores its code.
      asio::async_read(socket, asio::dynamic_buffer(answer, 16 * 1024),
                       [](const boost::system::error_code&, std::size_t) {});
    });
  });
  // Returns early once the chain is finished. If the time runs out first, whatever has arrived by
  // then is still judged.
  io.run_for(timeout);
  if (!connected) return {};
  GatewayProbe probe{GatewayProbe::Kind::Other, 0};
  const auto bodyAt = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 200") || bodyAt == std::string::npos) return probe;
  auto body = parseJSON(answer.substr(bodyAt + 4));
  if (!body || !body->is_object()) return probe;
  auto service = body->find("service");
  auto pid = body->find("pid");
  if (service == body->end() || *service != kServiceName || pid == body->end() || !pid->is_number_integer()) {
    return probe;
  }
  return {GatewayProbe::Kind::Ours, pid->get<long>()};
}

bool claudeDesktopGatewayConfigured(const Platform& platform) {
  GatewayConfigStore store;
  activateStoredConfig(store, platform);
  return !store.snapshot()->TargetBaseURL.empty();
}

GatewayState inspectGateway(Platform& platform) {
  GatewayState state;
  state.Port = gatewayPort();
  state.Configured = claudeDesktopGatewayConfigured(platform);
  state.Autostart = hasLoginStart(platform, kGatewayLoginStartID);
  const auto probe = probeGateway(state.Port);
  switch (probe.kind) {
    case GatewayProbe::Kind::Ours:
      state.Status = "running";
      state.Message = "本地网关运行中";
      state.PID = probe.pid;
      break;
    case GatewayProbe::Kind::Other:
      state.Status = "port_taken";
      // The process id has to be set before the message, which is built from it.
      state.PID = listeningProcess(state.Port).value_or(0);
      state.Message = portTakenText(state.Port, state.PID);
      break;
    case GatewayProbe::Kind::Nobody:
      state.Status = "stopped";
      state.Message = "本地网关未运行";
      break;
  }
  return state;
}

Status startBackgroundGateway(Platform& platform, const fs::path& executable, std::chrono::milliseconds wait) {
  const int port = gatewayPort();
  if (auto started = platform.startProgram(executable, {"gateway"}); !started) {
    return fail("本地网关未能启动: " + started.error());
  }
  GatewayProbe probe;
  // The last probe is kept because its kind decides the error below. An answer from another
  // program does not end the wait early. One more sleep and probe can begin just before the
  // deadline, so the call may overrun `wait` by about 600 ms.
  waitUntil(wait, [&] {
    probe = probeGateway(port, 500ms);
    return probe.kind == GatewayProbe::Kind::Ours;
  });
  if (probe.kind == GatewayProbe::Kind::Ours) return {};
  if (probe.kind == GatewayProbe::Kind::Other) return fail(portTakenText(port, listeningProcess(port).value_or(0)));
  auto log = gatewayLogPath(platform);
  return fail("本地网关未能启动，详见 " + (log ? pathToUTF8(*log) : std::string("gateway.log")));
}

// False means that nobody held the lock and there was nothing to stop; true means that a gateway
// was ended.
Result<bool> stopBackgroundGateway(Platform& platform) {
  auto lock = gatewayLockPath(platform);
  if (!lock) return fail(lock.error());
  const auto holder = instanceLockHolder(*lock);
  if (!holder) return false;
  // The lock is held but gives no usable process id, so there is no single process to end.
  if (*holder <= 0) return fail("无法结束本地网关：锁文件 " + pathToUTF8(*lock) + " 中没有进程号");
  // The lock is held for the gateway's whole life, so its holder is our
  // gateway and no other process that happens to reuse an old id.
  endProcess(*holder);
  // Success is judged by the lock being released, not by what endProcess reports.
  if (!waitUntil(5s, [&] { return !instanceLockHolder(*lock); })) {
    return fail("本地网关（进程 " + std::to_string(*holder) + "）未能结束");
  }
  return true;
}

// Success does not mean that a gateway is running: without a configured target there is nothing to
// start. A port held by another program is an error at once, with no launch attempted.
Status ensureBackgroundGateway(Platform& platform) {
  if (!claudeDesktopGatewayConfigured(platform)) return {};
  const int port = gatewayPort();
  const auto probe = probeGateway(port);
  if (probe.kind == GatewayProbe::Kind::Ours) return {};
  if (probe.kind == GatewayProbe::Kind::Other) return fail(portTakenText(port, listeningProcess(port).value_or(0)));
  auto exe = platform.executablePath();
  if (!exe) return fail("本地网关未能启动: " + exe.error());
  return startBackgroundGateway(platform, *exe);
}

Status writeGatewayAutostart(Platform& platform, bool enabled) {
  if (!enabled) return removeLoginStart(platform, kGatewayLoginStartID);
  auto exe = platform.executablePath();
  if (!exe) return fail(exe.error());
  return addLoginStart(platform, {.id = kGatewayLoginStartID,
                                  .name = kGatewayLoginStartName,
                                  .executable = *exe,
                                  .argument = "gateway"});
}

Status repairGatewayAutostart(Platform& platform) {
  if (!hasLoginStart(platform, kGatewayLoginStartID)) return {};
  // Rewritten with this executable: after the program was moved, the entry
  // would name a file that is no longer there.
  return writeGatewayAutostart(platform, true);
}

int runBackgroundGateway(Platform& platform, const std::string& version) {
  auto lockPath = gatewayLockPath(platform);
  if (!lockPath) {
    std::cerr << lockPath.error() << "\n";
    return 1;
  }
  if (auto made = ensurePrivateFolder(lockPath->parent_path()); !made) {
    std::cerr << made.error() << "\n";
    return 1;
  }
  GatewayLog log(lockPath->parent_path() / "gateway.log");
  const long pid = platform.processId();
  auto lock = tryInstanceLock(*lockPath, pid);
  if (!lock) {
    log.line("无法取得网关锁: " + lock.error());
    std::cerr << lock.error() << "\n";
    return 1;
  }
  if (!*lock) {
    const long holder = instanceLockHolder(*lockPath).value_or(0);
    std::cerr << "本地网关已在运行（进程 " << holder << "）\n";
    return 1;
  }

  auto configFile = configFilePath(platform);
  GatewayConfigStore& store = currentGatewayConfig();
  if (configFile) store.followFile(*configFile);
  (void)store.fresh();  // loads the file now; only the value is not needed yet
  const int port = gatewayPort();
  const std::string identity = encodeJSON(
      Json{{"service", kServiceName}, {"version", version}, {"pid", pid}, {"port", port}});
  auto server = GatewayServer::start(store, kGatewayHost, port, gatewayLimits(), identity);
  if (!server) {
    const auto holder = listeningProcess(port);
    const std::string text = holder ? portTakenText(port, *holder) : "本地网关无法监听端口 " + std::to_string(port) +
                                                                         ": " + server.error();
    log.line(text);
    std::cerr << text << "\n";
    return 1;
  }
  log.line("本地网关已启动：版本 " + version + "，进程 " + std::to_string(pid) + "，端口 " + std::to_string(port) +
           (store.snapshot()->TargetBaseURL.empty() ? "，尚未配置目标地址" : ""));
  // Serves until the process is ended (by the undo, the self-update or the
  // end of the session); the system then releases the lock and the port.
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock hold(mu);
  never.wait(hold, [] { return false; });
  return 0;
}

}  // namespace qv
