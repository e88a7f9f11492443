// Which proxy a request takes: loopback never, the environment first, then
// the user's system setting with its bypass list.
#include <gtest/gtest.h>

#include <map>

#include "net/network_proxy.h"

namespace qv {
namespace {

using Source = ProxyChoice::Source;

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(NetworkProxy, ChoiceByOrderOfSources) {
  const SystemProxySettings fixed{.server = "127.0.0.1:7890", .bypass = "localhost;127.*;10.*;*.corp.example;<local>"};
  const SystemProxySettings perScheme{.server = "http=proxy.lan:8080;https=secure.lan:8443", .bypass = ""};
  struct Case {
    const char* name;
    std::string url;
    std::map<std::string, std::string> env;
    SystemProxySettings system;
    Source source;
    std::string option;  // the library option: the proxy, "" for none
    std::string shown;
  };
  const Case cases[] = {
      {"no setting anywhere", "https://relay.example.com/api", {}, {}, Source::Direct, "", ""},
      {"system fixed proxy", "https://relay.example.com/api", {}, fixed, Source::System, "http://127.0.0.1:7890",
       "127.0.0.1:7890"},
      {"system proxy for plain http too", "http://relay.example.com", {}, fixed, Source::System,
       "http://127.0.0.1:7890", "127.0.0.1:7890"},
      {"bypass wildcard", "https://git.corp.example/x", {}, fixed, Source::Direct, "", ""},
      {"bypass address prefix", "https://10.1.2.3:8443/", {}, fixed, Source::Direct, "", ""},
      {"bypass <local>: a name without a dot", "http://intranet/", {}, fixed, Source::Direct, "", ""},
      {"bypass ignores letter case", "https://GIT.Corp.Example/", {}, fixed, Source::Direct, "", ""},
      {"per-scheme entry for https", "https://relay.example.com", {}, perScheme, Source::System,
       "http://secure.lan:8443", "secure.lan:8443"},
      {"per-scheme entry for http", "http://relay.example.com", {}, perScheme, Source::System,
       "http://proxy.lan:8080", "proxy.lan:8080"},
      {"https without its entry goes direct", "https://relay.example.com",
       {}, SystemProxySettings{.server = "http=proxy.lan:8080"}, Source::Direct, "", ""},
      {"socks entry", "https://relay.example.com", {}, SystemProxySettings{.server = "socks=127.0.0.1:1080"},
       Source::System, "socks4a://127.0.0.1:1080", "127.0.0.1:1080"},
      {"loopback never, even with a system proxy", "http://127.0.0.1:47232/v1", {}, fixed, Source::Direct, "", ""},
      {"localhost never, even with the environment", "http://localhost:3000/",
       {{"HTTPS_PROXY", "http://p:1"}, {"HTTP_PROXY", "http://p:1"}}, fixed, Source::Direct, "", ""},
      {"IPv6 loopback never", "http://[::1]:8080/", {}, fixed, Source::Direct, "", ""},
      {"environment wins over the system", "https://relay.example.com",
       {{"HTTPS_PROXY", "http://user:secret@envproxy:3128"}}, fixed, Source::Environment, "http://user:secret@envproxy:3128", "envproxy:3128"},
      {"lower-case variable", "https://relay.example.com", {{"https_proxy", "envproxy:3128"}}, fixed,
       Source::Environment, "envproxy:3128", "envproxy:3128"},
      {"ALL_PROXY when the scheme has none", "https://relay.example.com", {{"ALL_PROXY", "socks5h://s:1080"}}, fixed,
       Source::Environment, "socks5h://s:1080", "s:1080"},
      {"loopback never, even with ALL_PROXY", "http://127.0.0.1:8080/", {{"all_proxy", "http://p:1"}}, fixed,
       Source::Direct, "", ""},
      {"NO_PROXY alone still means the environment decides", "https://relay.example.com",
       {{"NO_PROXY", "example.com"}}, fixed, Source::Environment, "", ""},
      {"NO_PROXY names the host", "https://relay.example.com",
       {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}}, fixed, Source::Environment, "", ""},
      {"empty variables do not count", "https://relay.example.com", {{"HTTPS_PROXY", " "}}, fixed, Source::System,
       "http://127.0.0.1:7890", "127.0.0.1:7890"},
  };
  for (const auto& c : cases) {
    const ProxyChoice got = chooseProxy(c.url, envOf(c.env), c.system);
    EXPECT_EQ(got.source, c.source) << c.name;
    EXPECT_EQ(got.libraryOption(), c.option) << c.name;
    EXPECT_EQ(got.shown, c.shown) << c.name;
  }
}

TEST(NetworkProxy, ReportShowsHostAndPortOnlyAndThePacScript) {
  const auto env = chooseProxy("https://relay.example.com", envOf({{"HTTPS_PROXY", "http://u:pw@envproxy:3128"}}), {});
  const std::string envText = describeProxyChoice(env);
  EXPECT_EQ(envText, "envproxy:3128（环境变量）");

  const auto system = chooseProxy("https://relay.example.com", envOf({}),
                                  {.server = "127.0.0.1:7890", .bypass = "", .pacURL = "http://pac.lan/proxy.pac"});
  const std::string text = describeProxyChoice(system);
  EXPECT_TRUE(text.starts_with("127.0.0.1:7890（系统代理设置）；")) << text;
  EXPECT_NE(text.find("PAC"), std::string::npos) << text;

  EXPECT_EQ(describeProxyChoice(chooseProxy("https://relay.example.com", envOf({}), {})), "无（直连）");
}

}  // namespace
}  // namespace qv
