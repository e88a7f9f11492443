// Claude Desktop end to end: the real executable configures it, then, in
// serve mode, its gateway on 127.0.0.1:47232 carries a streamed request to
// the relay with the mapped model and the key.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "support/json.h"
#include "support/recording_relay.h"
#include "support/run_program.h"
#include "support/serve_process.h"
#include "support/streaming_post.h"
#include "support/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kGatewayPort = 47232;

bool gatewayPortFree() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;  // as the gateway does: connections in TIME_WAIT do not count
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kGatewayPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

TEST(ClaudeDesktopGateway, ConfiguredThroughTheProgramAndStreamedThroughItsGateway) {
  TempHome home;
  RecordingRelay relay;
  relay.answer(200, R"({"object":"list","data":[{"id":"gpt-5.4"},{"id":"claude-sonnet-4-5-20250929"}]})");
  home.write(home.dataDir() / "session.json",
             encodeJSON(Json{{"base_url", relay.origin() + "/v1"}, {"mode", "key"}, {"selected_key", "sk-e2e"}}));
  // Installed: the program's folder.
  fs::create_directories(home.path() / "AppData" / "Local" / "Programs" / "Claude");

  auto run = callAssistant("ConfigureApp", R"(["claude_desktop","",false])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto status = parseJSON(run.out);
  ASSERT_TRUE(status) << run.out;
  EXPECT_EQ((*status)["check_status"], "ok") << (*status)["check_message"];
  EXPECT_EQ(home.read(home.dataDir() / "claude_desktop_proxy.json"), R"({
  "target_base_url": ")" + relay.origin() + R"(",
  "api_key": "sk-e2e",
  "model_map": {
    "claude-fable-5": "claude-sonnet-4-5-20250929",
    "claude-haiku-4-5": "gpt-5.4",
    "claude-opus-4-5": "gpt-5.4",
    "claude-sonnet-4-5": "claude-sonnet-4-5-20250929"
  }
})");
  const fs::path library = home.path() / "AppData" / "Local" / "Claude-3p" / "configLibrary";
  EXPECT_NE(home.read(library / "00000000-0000-4000-8000-0000000000cc.json").find("\"sk-e2e\""), std::string::npos);
  EXPECT_EQ(home.read(home.path() / "AppData" / "Local" / "Claude" / "claude_desktop_config.json"),
            "{\n  \"deploymentMode\": \"3p\"\n}\n");

  if (!gatewayPortFree()) GTEST_SKIP() << "port 47232 is in use by another program";
  ServeProcess serve;
  ASSERT_TRUE(serve.started()) << serve.output();
  httplib::Client anonymous("127.0.0.1", kGatewayPort);
  auto refused = anonymous.Post("/v1/messages", R"({"model":"claude-sonnet-4-5"})", "application/json");
  ASSERT_TRUE(refused);
  if (refused->status == 503) GTEST_SKIP() << "another copy of the program took port 47232 first";
  EXPECT_EQ(refused->status, 401);

  relay.stream({"event: message_start\ndata: {}\n\n", "event: message_stop\ndata: {}\n\n"});
  StreamingPost post(kGatewayPort, "/v1/messages", R"({"model":"Claude-Sonnet-4-5","stream":true})",
                     {{"Authorization", "Bearer sk-e2e"}});
  EXPECT_TRUE(post.waitFor("message_start")) << post.received();
  EXPECT_EQ(post.received().find("message_stop"), std::string::npos);
  relay.releasePiece();
  EXPECT_EQ(post.finish(), 200);
  EXPECT_EQ(post.received(), "event: message_start\ndata: {}\n\nevent: message_stop\ndata: {}\n\n");
  const auto got = relay.last();
  EXPECT_EQ(got.target, "/v1/messages");
  EXPECT_EQ(got.body, R"({"model":"claude-sonnet-4-5-20250929","stream":true})");
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-e2e");
}

}  // namespace
}  // namespace qv::testing
