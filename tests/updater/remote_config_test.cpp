// Reading the remote document from a real loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "app/settings.h"
#include "testing/fake_server.h"
#include "updater/remote_config.h"

namespace qv {
namespace {

using testing::FakeServer;

// The path serves twice: as the route the fake servers answer, and as the tail of the built-in
// address checked in AnOverriddenAddressIsReadUntilRestored. Changing it here alone makes that
// comparison fail.
constexpr const char* kDocPath = "/assistant-config.json";

// Cut down to whole seconds, so a stamp made between two calls lies within both values, ends
// included.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The marker is searched for in the whole URL text, not just the host: the second URL names the
// live fake server and carries the marker only in its query, yet it must be refused too.
TEST(FetchRemoteConfig, PlaceholderHostIsRefusedWithoutARequest) {
  FakeServer server;
  server.reply("GET", kDocPath, 200, R"({"version":{"latest":"9.9.9"}})");
  const std::string marker = settings::kPlaceholderHostMarker;
  for (const std::string& url : {std::string("https://") + marker + kDocPath,
                                 server.origin() + kDocPath + "?host=" + marker, std::string(""),
                                 std::string(" \t ")}) {
    SCOPED_TRACE(url);
    // A blank URL falls back to the built-in address, so the two blank cases are refused only
    // while the built-in host is itself the marker.
    if (url.find(marker) == std::string::npos && std::string(settings::kRemoteConfigHost) != marker)
      continue;  // a build with a real host fetches the blank URL for real
    auto got = FetchRemoteConfig(url);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "尚未配置正式远程配置域名");
  }
  // The URL with the marker in its query would have reached this server, so a count of zero shows
  // the refusal comes before any connection.
  EXPECT_EQ(server.requestCount(), 0u);
}

// The browser tests' twin points the document at their own server; a blank
// override gives the built-in address back.
TEST(FetchRemoteConfig, AnOverriddenAddressIsReadUntilRestored) {
  FakeServer server;
  server.reply("GET", kDocPath, 200, R"({"version":{"latest":"3.0.0"}})");
  // Read before the override, so the last two checks hold whichever host is built in.
  const std::string builtIn = remoteConfigURL();
  overrideRemoteConfigURL(server.origin() + kDocPath);
  EXPECT_EQ(remoteConfigURL(), server.origin() + kDocPath);
  auto got = FetchRemoteConfig("");
  // Restored ahead of the first ASSERT, which leaves the test on failure; the override outlives
  // the test body and would otherwise redirect later tests in the same process.
  overrideRemoteConfigURL("");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->Version.Latest, "3.0.0");
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(remoteConfigURL(), builtIn);
  EXPECT_EQ(builtIn, std::string("https://") + settings::kRemoteConfigHost + kDocPath);
}

TEST(FetchRemoteConfig, AddsTheCacheBusterWithQuestionMarkOrAmpersand) {
  struct Case {
    std::string suffix;
    std::string expectedPrefix;
  };
  const Case cases[] = {
      {kDocPath, std::string(kDocPath) + "?_t="},
      {std::string(kDocPath) + "?channel=beta", std::string(kDocPath) + "?channel=beta&_t="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    // A fresh server per case keeps its request list down to the one request under test.
    FakeServer server;
    server.reply("GET", kDocPath, 200, R"({"version":{"latest":"1.2.0"}})");
    const auto before = nowSeconds();
    // The blanks in front and the newline behind must be trimmed before the stamp is joined on, or
    // the target would not match the expected prefix.
    auto got = FetchRemoteConfig("  " + server.origin() + c.suffix + "\n");
    const auto after = nowSeconds();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->Version.Latest, "1.2.0");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // Must stop the test on failure: the substr below relies on the target being at least as long
    // as the prefix.
    ASSERT_TRUE(r.target.starts_with(c.expectedPrefix)) << r.target;
    const std::string stamp = r.target.substr(c.expectedPrefix.size());
    // Checked before std::stoll, which throws on text without leading digits and would quietly
    // accept digits followed by other characters.
    ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]+"))) << stamp;
    EXPECT_GE(std::stoll(stamp), before);
    EXPECT_LE(std::stoll(stamp), after);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  }
}

TEST(FetchRemoteConfig, ErrorTexts) {
  FakeServer server;
  server.reply("GET", "/missing.json", 404, "not here", "text/plain");
  // The body is a valid document on purpose: the status alone must decide, so a 500 is an error
  // even when its content could be read.
  server.reply("GET", "/broken.json", 500, R"({"version":{"latest":"2.0.0"}})");
  server.reply("GET", "/html.json", 200, "<html>maintenance</html>", "text/html");
  // Well-formed JSON with a number where a string belongs. It is reported with the same prefix as
  // text that is no JSON at all.
  server.reply("GET", "/wrong-type.json", 200, R"({"version":{"latest":2}})");

  auto missing = FetchRemoteConfig(server.origin() + "/missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "远程配置请求失败 (HTTP 404)");

  auto broken = FetchRemoteConfig(server.origin() + "/broken.json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "远程配置请求失败 (HTTP 500)");

  for (const char* path : {"/html.json", "/wrong-type.json"}) {
    auto bad = FetchRemoteConfig(server.origin() + path);
    ASSERT_FALSE(bad) << path;
    EXPECT_TRUE(bad.error().starts_with("解析远程配置失败: ")) << bad.error();
    EXPECT_GT(bad.error().size(), std::string("解析远程配置失败: ").size()) << "the reader's text follows";
  }
}

TEST(FetchRemoteConfig, TransportFailureKeepsTheClientText) {
  std::string origin;
  {
    FakeServer server;
    origin = server.origin();
  }  // the port is closed now
  auto got = FetchRemoteConfig(origin + kDocPath);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().empty());
  // Errors of the connection itself pass through without the prefix that the HTTP status errors
  // carry.
  EXPECT_FALSE(got.error().starts_with("远程配置")) << got.error();
}

// Only the first 2 MiB are read: a document cut there no longer parses, while
// one whose excess is trailing blanks still does.
TEST(FetchRemoteConfig, ReadsAtMostTwoMebibytes) {
  const std::string head = R"({"version":{"latest":"1.2.0","changelog":")";
  const std::string tail = R"("}})";
  // The filler alone is as long as the limit, so the cut falls inside the changelog string and its
  // closing quote is never read.
  const std::string big = head + std::string(kRemoteConfigReadLimit, 'x') + tail;
  const std::string padded = R"({"version":{"latest":"1.3.0"}})" + std::string(kRemoteConfigReadLimit + 4096, ' ');
  // Head, filler and tail add up to exactly the limit. Reading one byte less would lose the last
  // brace and fail the parse, so this pins the limit from below as the big document does from
  // above.
  const std::string exact = head + std::string(kRemoteConfigReadLimit - head.size() - tail.size(), 'y') + tail;

  FakeServer server;
  server.reply("GET", "/big.json", 200, big);
  server.reply("GET", "/padded.json", 200, padded);
  server.reply("GET", "/exact.json", 200, exact);

  auto cut = FetchRemoteConfig(server.origin() + "/big.json");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("解析远程配置失败: ")) << cut.error().substr(0, 200);
  // The error quotes a bounded excerpt, not the document it could not read.
  EXPECT_LT(cut.error().size(), 2048u);

  auto blanks = FetchRemoteConfig(server.origin() + "/padded.json");
  ASSERT_TRUE(blanks) << blanks.error();
  EXPECT_EQ(blanks->Version.Latest, "1.3.0");

  auto whole = FetchRemoteConfig(server.origin() + "/exact.json");
  ASSERT_TRUE(whole) << whole.error();
  // The full filler length came back, so nothing was dropped at the boundary.
  EXPECT_EQ(whole->Version.Changelog.size(), exact.size() - head.size() - tail.size());
}

}  // namespace
}  // namespace qv
