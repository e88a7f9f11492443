// Claude Desktop end to end through the executable: configuring it starts
// the background gateway as a process of its own, which keeps serving after
// the configuring process ended, follows a changed configuration at the
// next request, refuses a second copy, and ends with the undo. The test
// twin runs its gateway on a free port of the test's, never on 47232.
#include <gtest/gtest.h>

#include "platform/login_start.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "gateway/background_gateway.h"
#include "gateway/gateway_server.h"
#include "platform/instance_lock.h"
#include "platform/sha256.h"
#include "testing/fake_server.h"
#include "testing/tls_front.h"
#include "support/json.h"
#include "testing/fake_relay.h"
#include "testing/run_program.h"
#include "testing/streaming_post.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A loopback port that nothing listens on right now.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A temporary home with a signed-in key, an installed Claude Desktop and
// the twin's gateway port chosen.
struct GatewayHome {
  GatewayHome() {
    home.setEnv("QV_E2E_GATEWAY_PORT", std::to_string(port));
    // The fake relay is reached over TLS, with a certificate from the
    // tests' own authority.
    home.setEnv("QV_E2E_TRUST_CA", testAuthorityFile());
    home.setEnv("XDG_CONFIG_HOME", std::nullopt);
    overrideGatewayPort(port);
    relay.answer(200, R"({"object":"list","data":[{"id":"gpt-5.4"},{"id":"claude-sonnet-4-5-20250929"}]})");
    signIn("sk-e2e");
    fs::create_directories(home.path() / "AppData" / "Local" / "Programs" / "Claude");
  }
  ~GatewayHome() { overrideGatewayPort(47232); }

  void signIn(const std::string& key) {
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin() + "/v1"}, {"mode", "key"}, {"selected_key", key}}));
  }

  fs::path autostartEntry() const {
    return home.path() / ".config" / "autostart" / "qorvane-assistant-gateway.desktop";
  }

  TempHome home;
  FakeRelay relay{FakeRelay::kUpstream};
  int port = freePort();
};

TEST(BackgroundGateway, ConfiguringStartsAGatewayThatOutlivesTheProgramAndEndsWithTheUndo) {
  GatewayHome g;
  auto configured = callTwin("ConfigureApp", R"(["claude_desktop","",false])");
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  EXPECT_EQ((*parseJSON(configured.out))["check_status"], "ok");

  // The configuring process has ended; its gateway answers as ours.
  const auto probe = probeGateway(g.port);
  ASSERT_EQ(probe.kind, GatewayProbe::Kind::Ours);
  EXPECT_EQ(instanceLockHolder(g.home.dataDir() / "gateway.lock"), probe.pid);
  httplib::Client client("127.0.0.1", g.port);
  auto health = client.Get(kGatewayHealthPath);
  ASSERT_TRUE(health);
  auto identity = parseJSON(health->body);
  ASSERT_TRUE(identity) << health->body;
  EXPECT_EQ((*identity)["service"], "qorvane-assistant-gateway");
  EXPECT_EQ((*identity)["version"], "1.0.0");
  EXPECT_EQ((*identity)["pid"], probe.pid);

  // Started at log-in from now on, naming the executable with "gateway".
  EXPECT_EQ(g.home.read(g.autostartEntry()), "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=QorvaneAPI小助理本地网关\n"
                                              "Exec=\"" + twinExecutable() + "\" gateway\n"
                                              "Terminal=false\n"
                                              "NoDisplay=true\n"
                                              "X-GNOME-Autostart-enabled=true\n");

  // A streamed request reaches the relay with the mapped model and the key.
  g.relay.stream({"event: message_start\ndata: {}\n\n", "event: message_stop\ndata: {}\n\n"});
  StreamingPost post(g.port, "/v1/messages", R"({"model":"Claude-Sonnet-4-5","stream":true})",
                     {{"Authorization", "Bearer sk-e2e"}});
  EXPECT_TRUE(post.waitFor("message_start")) << post.received();
  g.relay.releasePiece();
  EXPECT_EQ(post.finish(), 200);
  EXPECT_EQ(post.received(), "event: message_start\ndata: {}\n\nevent: message_stop\ndata: {}\n\n");
  EXPECT_EQ(g.relay.lastForwarded().body, R"({"model":"claude-sonnet-4-5-20250929","stream":true})");
  EXPECT_EQ(g.relay.lastForwarded().header("Authorization"), "Bearer sk-e2e");

  // Another process configures a new key: the same gateway uses it at the
  // next request.
  g.relay.answer(200, R"({"object":"list","data":[{"id":"gpt-5.4"}]})");
  g.signIn("sk-second");
  auto reconfigured = callTwin("ConfigureApp", R"(["claude_desktop","",false])");
  ASSERT_EQ(reconfigured.exitCode, 0) << reconfigured.err;
  EXPECT_EQ(probeGateway(g.port).pid, probe.pid);
  auto next = client.Post("/v1/messages", {{"x-api-key", "sk-second"}}, R"({"model":"claude-opus-4-5"})",
                          "application/json");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(g.relay.lastForwarded().body, R"({"model":"gpt-5.4"})");
  EXPECT_EQ(g.relay.lastForwarded().header("Authorization"), "Bearer sk-second");

  // A second gateway exits at once, naming the one that serves.
  auto second = runProgram(twinExecutable(), {"gateway"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "本地网关已在运行（进程 " + std::to_string(probe.pid) + "）\n");

  // The undo ends it and removes the log-in entry.
  auto restored = callTwin("RestoreApp", R"(["claude_desktop",false])");
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(probeGateway(g.port).kind, GatewayProbe::Kind::Nobody);
  EXPECT_FALSE(instanceLockHolder(g.home.dataDir() / "gateway.lock"));
  EXPECT_FALSE(fs::exists(g.autostartEntry()));
  EXPECT_NE(g.home.read(g.home.dataDir() / "gateway.log").find("本地网关已启动"), std::string::npos);
  EXPECT_EQ(g.home.read(g.home.dataDir() / "gateway.log").find("sk-"), std::string::npos);
}

// A program moved to another folder: its next start points the log-in entry
// at the executable where it now is; without an entry none is made.
TEST(BackgroundGateway, AStartRepairsTheLogInEntryOfAMovedProgram) {
  GatewayHome g;
  auto platform = newNativePlatform();
  ASSERT_TRUE(repairGatewayAutostart(*platform));
  EXPECT_FALSE(fs::exists(g.autostartEntry()));
  ASSERT_TRUE(addLoginStart(*platform, {.id = kGatewayLoginStartID, .name = kGatewayLoginStartName,
                                        .executable = g.home.path() / "old-place" / "qorvane-assistant",
                                        .argument = "gateway"}));
  ASSERT_TRUE(repairGatewayAutostart(*platform));
  const auto exe = platform->executablePath();
  ASSERT_TRUE(exe);
  const std::string entry = g.home.read(g.autostartEntry());
  EXPECT_NE(entry.find("Exec=\"" + exe->string() + "\" gateway\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("old-place"), std::string::npos) << entry;
}

// The hand-over of a self-update stops the gateway before the executable is
// replaced and starts the new one's afterwards.
TEST(BackgroundGateway, StopsAndStartsAgainAroundAReplacement) {
  GatewayHome g;
  auto platform = newNativePlatform();
  EXPECT_EQ(stopBackgroundGateway(*platform), false);
  ASSERT_TRUE(startBackgroundGateway(*platform, twinExecutable()));
  const long first = probeGateway(g.port).pid;
  EXPECT_GT(first, 0);
  EXPECT_EQ(stopBackgroundGateway(*platform), true);
  EXPECT_EQ(probeGateway(g.port).kind, GatewayProbe::Kind::Nobody);
  ASSERT_TRUE(startBackgroundGateway(*platform, twinExecutable()));
  EXPECT_NE(probeGateway(g.port).pid, first);
  EXPECT_EQ(stopBackgroundGateway(*platform), true);
}

// A real self-update of a copy of the program whose gateway runs: the
// hand-over ends that gateway before the swap, and the gateway comes back
// from the new version (a script standing in for it, which records how it
// was started and runs the real program's gateway).
TEST(BackgroundGateway, ASelfUpdateStopsTheGatewayAndTheNewVersionStartsItAgain) {
  GatewayHome g;
  const fs::path appDir = g.home.path() / "QorvaneAPI 小助理";
  const fs::path exe = appDir / "qorvane-assistant";
  fs::create_directories(appDir);
  fs::copy_file(twinExecutable(), exe);
  auto configured = runProgram(exe.string(), {"call", "ConfigureApp", R"(["claude_desktop","",false])"});
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  const auto before = probeGateway(g.port);
  ASSERT_EQ(before.kind, GatewayProbe::Kind::Ours);

  const fs::path marker = g.home.path() / "new-version.log";
  const std::string newVersion = "#!/bin/sh\n"
                                 "echo \"started $*\" >> '" + marker.string() + "'\n"
                                 "if [ \"$1\" = gateway ]; then exec '" + twinExecutable() + "' gateway; fi\n"
                                 // Its window stays open past the hand-over's start grace.
                                 "exec sleep 8\n";
  FakeServer server;
  server.reply("GET", "/new.exe", 200, newVersion, "application/octet-stream");
  auto update = runProgram(exe.string(), {"call", "StartSelfUpdate",
                                          encodeJSON(Json::array({server.origin() + "/new.exe", sha256Hex(newVersion)}))});
  ASSERT_EQ(update.exitCode, 0) << update.err;

  GatewayProbe after;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    after = probeGateway(g.port, std::chrono::milliseconds(300));
    if (after.kind == GatewayProbe::Kind::Ours && after.pid != before.pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(after.kind, GatewayProbe::Kind::Ours);
  EXPECT_NE(after.pid, before.pid);
  // Ended: gone, or a zombie its new parent has not reaped yet.
  const std::string stat = readFile("/proc/" + std::to_string(before.pid) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the old gateway has ended: " << stat;
  EXPECT_EQ(g.home.read(exe), newVersion);
  EXPECT_EQ(g.home.read(marker), "started \nstarted gateway\n")
      << "the new version was started, then its gateway";

  auto platform = newNativePlatform();
  EXPECT_EQ(stopBackgroundGateway(*platform), true);
}

// Another program on the port: the gateway does not start, and the state
// says who holds it instead of staying silent.
TEST(BackgroundGateway, APortHeldByAnotherProgramIsNamed) {
  GatewayHome g;
  httplib::Server other;
  other.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("not ours", "text/plain"); });
  ASSERT_TRUE(other.bind_to_port("127.0.0.1", g.port));
  std::thread serving([&] { other.listen_after_bind(); });

  auto configured = callTwin("ConfigureApp", R"(["claude_desktop","",false])");
  EXPECT_EQ(configured.exitCode, 0) << configured.err;
  const std::string taken = "端口 " + std::to_string(g.port) + " 被其他程序占用（app_tests）";
  auto started = callTwin("StartGateway");
  EXPECT_EQ(started.exitCode, 1);
  EXPECT_EQ(started.err, taken);
  auto state = callTwin("GetGatewayState");
  ASSERT_EQ(state.exitCode, 0) << state.err;
  auto parsed = parseJSON(state.out);
  ASSERT_TRUE(parsed) << state.out;
  EXPECT_EQ((*parsed)["status"], "port_taken");
  EXPECT_EQ((*parsed)["message"], taken);
  EXPECT_EQ((*parsed)["pid"], static_cast<long>(::getpid()));
  EXPECT_EQ((*parsed)["autostart"], true);
  EXPECT_FALSE(instanceLockHolder(g.home.dataDir() / "gateway.lock"));

  other.stop();
  serving.join();
  EXPECT_EQ(callTwin("RestoreApp", R"(["claude_desktop",false])").exitCode, 0);
}

}  // namespace
}  // namespace qv::testing
