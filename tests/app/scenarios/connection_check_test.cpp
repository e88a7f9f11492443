// "检测" end to end inside the program: the tool's files in a temporary
// home, a real loopback relay that answers the three wire formats and the
// relay's error shapes, and the fake platform for the registry and the
// process list.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>

#include "app/app.h"
#include "configurator/connection_check.h"
#include "testing/fake_platform.h"
#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "sk-connection-test-0001";
const std::string kModel = "glm-4.6";

class ConnectionCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "CLAUDE_CONFIG_DIR", "CODEX_HOME",
                             "CODEX_API_KEY", "OPENAI_API_KEY", "OPENCODE_CONFIG", "HTTPS_PROXY", "https_proxy",
                             "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
      home.setEnv(name, std::nullopt);
    relay.replyModels({kModel, "deepseek-chat"});
    useSession("key");
  }

  void useSession(const std::string& mode, const std::string& key = kKey) {
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", mode}, {"access_token", "at-1"},
                               {"selected_key", key}}));
    app = NewApp(platform);
  }

  void writeClaudeCode(const std::string& base, const std::string& key = kKey) {
    home.write(".claude/settings.json",
               encodeJSON(Json{{"env", {{"ANTHROPIC_BASE_URL", base}, {"ANTHROPIC_AUTH_TOKEN", key},
                                        {"ANTHROPIC_MODEL", kModel}}}}));
  }
  void writeCodex(const std::string& extraTop = "") {
    home.write(".codex/config.toml", "model = '" + kModel + "'\nmodel_provider = 'qorvane'\n" + extraTop +
                                         "\n[model_providers.qorvane]\nbase_url = '" + relay.origin() +
                                         "/v1'\nname = 'QorvaneAPI'\nrequires_openai_auth = true\nwire_api = 'responses'\n");
    home.write(".codex/auth.json", encodeJSON(Json{{"OPENAI_API_KEY", kKey}}));
  }
  void writeOpenCode(const std::string& base) {
    home.write(".config/opencode/opencode.json",
               encodeJSON(Json{{"provider",
                                {{"qorvane",
                                  {{"npm", "@ai-sdk/openai-compatible"},
                                   {"options", {{"baseURL", base + "/v1"}, {"apiKey", kKey}}},
                                   {"models", {{kModel, {{"name", kModel}}}}}}}}}}));
  }
  fs::path writeZCode() {
    return home.write(".zcode/v2/provider_config.json",
                      encodeJSON(Json{{"config",
                                       {{"providerConfigRules",
                                         {{"providerRules",
                                           Json::array({{{"providerId", "qorvane"},
                                                         {"config",
                                                          {{"access", {{"apiKey", kKey}}},
                                                           {"api", {{"type", "openai-chat-completions"},
                                                                    {"baseUrl", relay.origin() + "/v1"}}},
                                                           {"modelOrder", Json::array({kModel})}}}}})}}}}}}));
  }
  void writeClaudeDesktop(const std::string& gateway) {
    home.write("AppData/Local/Claude/claude_desktop_config.json", "{\"deploymentMode\":\"3p\"}");
    home.write("AppData/Local/Claude-3p/configLibrary/00000000-0000-4000-8000-0000000000cc.json",
               encodeJSON(Json{{"inferenceGatewayBaseUrl", gateway},
                               {"inferenceGatewayApiKey", kKey},
                               {"inferenceModels", Json::array({{{"name", "claude-sonnet-4-5"}}})}}));
  }

  ConnectionTestResult test(const std::string& id) {
    auto r = app->TestAppConnection(id);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ConnectionTestResult{};
  }

  std::size_t modelRequests() {
    std::size_t n = 0;
    for (const auto& r : relay.requests()) n += r.method == "POST";
    return n;
  }

  TempHome home;
  FakeRelay relay;
  FakePlatform platform;
  std::unique_ptr<App> app;
};

// One successful test per wire format: the tool's own request, streamed,
// 16 tokens, the configured model, the key as the tool sends it.
TEST_F(ConnectionCheckTest, EachProtocolSendsTheToolsOwnStreamedRequest) {
  struct Case {
    std::string id;
    std::string path;
    std::string protocol;
    std::string limitMember;
    std::string agent;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"claude_cli", "/v1/messages", "anthropic-messages", "max_tokens", "claude-cli/",
       [&] { writeClaudeCode(relay.origin()); }},
      {"codex", "/v1/responses", "openai-responses", "max_output_tokens", "codex_cli_rs/", [&] { writeCodex(); }},
      {"opencode", "/v1/chat/completions", "openai-chat-completions", "max_tokens", "opencode/",
       [&] { writeOpenCode(relay.origin()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    c.write();
    relay.replyStreamedAnswer(c.path);
    const auto before = relay.requestCount();
    auto r = test(c.id);
    EXPECT_EQ(r.Status, "ok") << r.Message;
    EXPECT_EQ(r.Action, "none");
    EXPECT_EQ(r.Message, "请求成功（Key 模式看不到账单明细）");
    EXPECT_EQ(r.Protocol, c.protocol);
    EXPECT_EQ(r.Model, kModel);
    EXPECT_EQ(r.KeyMasked, "sk-conn••••0001");
    EXPECT_EQ(r.HTTPStatus, 200);
    EXPECT_FALSE(r.Ledger.has_value());
    EXPECT_LE(r.Timings.FirstByteMs, r.Timings.TotalMs);
    EXPECT_LE(r.Timings.FirstTokenMs, r.Timings.TotalMs);

    ASSERT_EQ(relay.requestCount(), before + 1);
    const auto sent = relay.requests().back();
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + kKey);
    EXPECT_NE(sent.header("User-Agent").find(c.agent), std::string::npos) << sent.header("User-Agent");
    auto body = parseJSON(sent.body);
    ASSERT_TRUE(body) << sent.body;
    EXPECT_EQ((*body)["model"], kModel);
    EXPECT_EQ((*body)[c.limitMember], 16);
    EXPECT_EQ((*body)["stream"], true);
  }
  const std::string encoded = encode(test("opencode"));
  auto read = readJSONObjectMembers(encoded);
  ASSERT_TRUE(read) << encoded;
  std::vector<std::string> members;
  for (const auto& m : *read) members.push_back(m.name);
  EXPECT_EQ(members, (std::vector<std::string>{"id", "status", "message", "fix", "action", "protocol", "base_url",
                                               "key_masked", "model", "overrides", "timings", "http_status",
                                               "relay_message", "ledger"}));
}

// Written by the program's own writers, each tool is tested where it really
// sends: CodeBuddy's full endpoint is not extended again, and OpenCode's
// default model is the model tested.
TEST_F(ConnectionCheckTest, ToolsConfiguredByTheWritersAreTestedAsTheySend) {
  for (const char* cmd : {"codebuddy", "opencode"}) home.write(fs::path(".local") / "bin" / cmd, "");
  relay.replyStreamedAnswer("/v1/chat/completions");
  for (const char* id : {"codebuddy", "opencode"}) {
    SCOPED_TRACE(id);
    auto configured = app->ConfigureApp(id, "deepseek-chat", false);
    ASSERT_TRUE(configured) << configured.error();
    auto r = test(id);
    EXPECT_EQ(r.Status, "ok") << r.Message;
    const auto sent = relay.requests().back();
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    auto body = parseJSON(sent.body);
    ASSERT_TRUE(body) << sent.body;
    // CodeBuddy tests its first model; OpenCode the one its "model" names.
    EXPECT_EQ((*body)["model"], std::string(id) == "opencode" ? "deepseek-chat" : kModel);
  }
}

TEST_F(ConnectionCheckTest, TheRelaysRefusalsBecomePlainReasonsWithTheirFix) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string contentType;
    std::string expected;
    std::string action;
    std::string inFix;
  };
  const std::vector<Case> cases = {
      {"wrong key", 401, R"({"error":{"message":"Invalid API key","type":"authentication_error"}})",
       "application/json", "auth", "switch_key", "密钥管理"},
      {"disabled key", 403, R"({"error":{"message":"该令牌已被禁用"}})", "application/json", "auth", "switch_key",
       "密钥管理"},
      {"model outside the group", 403,
       R"({"error":{"message":"当前分组 default 下对于模型 gpt-x 无可用渠道","code":"model_not_found"}})",
       "application/json", "model", "choose_model", "deepseek-chat"},
      {"no balance", 403, R"({"error":{"message":"用户额度不足, 剩余额度: $0.00","type":"insufficient_user_quota"}})",
       "application/json", "balance", "redeem", "充值/兑换"},
      {"rate limit", 429, R"({"error":{"message":"Rate limit reached"}})", "application/json", "rate_limited", "none",
       "稍等"},
      {"502 page", 502, "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>", "text/html",
       "relay_error", "support", "联系客服"},
      {"a web page where the API should be", 200, "<!DOCTYPE html><html><title>Welcome</title></html>", "text/html",
       "wrong_address", "reconfigure", "重新配置"},
      {"nothing at that path", 404, R"({"error":"Not Found"})", "application/json", "wrong_address", "reconfigure",
       "重新配置"},
  };
  writeOpenCode(relay.origin());
  // One handler whose answer each case changes.
  std::mutex mu;
  Case answer;
  relay.server().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType);
  });
  auto answerWith = [&](const Case& c) {
    std::lock_guard lock(mu);
    answer = c;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c);
    auto r = test("opencode");
    EXPECT_EQ(r.Status, c.expected) << r.Message;
    EXPECT_EQ(r.Action, c.action);
    EXPECT_NE(r.Fix.find(c.inFix), std::string::npos) << r.Fix;
    EXPECT_FALSE(r.Message.empty());
    if (c.status != 200) {
      EXPECT_EQ(r.HTTPStatus, c.status);
    }
  }
  answerWith(cases[5]);
  EXPECT_EQ(test("opencode").RelayMessage, "502 Bad Gateway");
}

TEST_F(ConnectionCheckTest, AccountModeFindsTheRequestInTheLedger) {
  useSession("account");
  writeOpenCode(relay.origin());
  relay.replyStreamedAnswer("/v1/chat/completions");
  relay.replyData("GET", "/api/v1/keys",
                  Json{{"items", Json::array({{{"id", 3}, {"key", "sk-another"}}, {{"id", 7}, {"key", kKey}}})},
                       {"total", 2}});
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  relay.replyData("GET", "/api/v1/usage",
                  Json{{"items", Json::array({{{"id", 9}, {"api_key_id", 7}, {"model", kModel}, {"cost", 0.0002},
                                               {"actual_cost", 0.0001}, {"created_at", now}}})},
                       {"total", 1}});
  auto r = test("opencode");
  EXPECT_EQ(r.Status, "ok");
  EXPECT_EQ(r.Message, "已在账单中找到这次检测，花费 $0.0001");
  ASSERT_TRUE(r.Ledger.has_value());
  EXPECT_TRUE(r.Ledger->Found);
  EXPECT_DOUBLE_EQ(r.Ledger->Cost, 0.0001);
  bool filtered = false;
  for (const auto& req : relay.requests())
    filtered |= req.path == "/api/v1/usage" && req.target.find("api_key_id=7") != std::string::npos;
  EXPECT_TRUE(filtered);
}

TEST_F(ConnectionCheckTest, NothingIsSentWhenTheFileIsNotTheSelectedKeyOrTheAddressIsNotTheRelay) {
  FakeServer elsewhere;
  writeClaudeCode(elsewhere.origin());
  auto r = test("claude_cli");
  EXPECT_EQ(r.Status, "wrong_address");
  EXPECT_EQ(r.Action, "reconfigure");
  EXPECT_EQ(elsewhere.requestCount(), 0u);

  writeClaudeCode(relay.origin(), "sk-not-the-selected-one");
  r = test("claude_cli");
  EXPECT_EQ(r.Status, "not_configured");
  EXPECT_EQ(r.Action, "reconfigure");
  EXPECT_NE(r.Message.find("sk-not-••••-one"), std::string::npos) << r.Message;

  fs::remove(home.path() / ".claude" / "settings.json");
  EXPECT_EQ(test("claude_cli").Status, "not_configured");
  EXPECT_EQ(modelRequests(), 0u);
  EXPECT_FALSE(app->TestAppConnection("nope"));
}

TEST_F(ConnectionCheckTest, ADeadPortIsANetworkFailureAndADeadGatewayIsNamed) {
  std::string deadOrigin;
  {
    FakeServer gone;
    deadOrigin = gone.origin();
  }
  home.write(home.dataDir() / "session.json",
             encodeJSON(Json{{"base_url", deadOrigin}, {"mode", "key"}, {"selected_key", kKey}}));
  app = NewApp(platform);
  writeClaudeCode(deadOrigin);
  auto r = test("claude_cli");
  EXPECT_EQ(r.Status, "network");
  EXPECT_NE(r.Message.find("拒绝连接"), std::string::npos) << r.Message;

  home.setEnv("HTTPS_PROXY", "http://127.0.0.1:9");
  EXPECT_NE(test("claude_cli").Message.find("HTTPS_PROXY"), std::string::npos);
  home.setEnv("HTTPS_PROXY", std::nullopt);

  app->setGatewayOrigin(deadOrigin);
  writeClaudeDesktop(deadOrigin);
  r = test("claude_desktop");
  EXPECT_EQ(r.Status, "gateway_not_running");
  EXPECT_EQ(r.Action, "reconfigure");
  EXPECT_EQ(r.Model, "claude-sonnet-4-5");
}

// A model outside the key's group: the answer lists the models the key does
// serve, without the one that just failed, so the card's fix changes it.
TEST_F(ConnectionCheckTest, AModelRefusalListsTheKeysOtherModels) {
  writeOpenCode(relay.origin());
  relay.server().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error":{"message":"model glm-4.6 not available in group","code":"model_not_found"}})",
                    "application/json");
  });
  auto r = test("opencode");
  EXPECT_EQ(r.Status, "model");
  EXPECT_EQ(r.Action, "choose_model");
  EXPECT_EQ(r.Models, (std::vector<std::string>{"deepseek-chat"}));
  EXPECT_NE(encode(r).find("\"models\""), std::string::npos);

  // A key that serves no other model has nothing to switch to.
  ConnectionTestResult none;
  none.Status = "model";
  describeResult(none, "");
  EXPECT_EQ(none.Action, "switch_key");
}

// Another program on the gateway's port: the test names it and sends
// nothing there, since the key would go to that program.
TEST_F(ConnectionCheckTest, AnotherProgramOnTheGatewaysPortIsNamedAndGetsNoKey) {
  FakeServer other;
  std::size_t asked = 0;
  other.server().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  app->setGatewayOrigin(other.origin());
  writeClaudeDesktop(other.origin());
  auto r = test("claude_desktop");
  EXPECT_EQ(r.Status, "gateway_port_taken");
  EXPECT_EQ(r.Action, "none");
  const std::string port = other.origin().substr(other.origin().rfind(':') + 1);
  EXPECT_EQ(r.Fix.rfind("关闭占用端口 " + port + " 的程序（", 0), 0u) << r.Fix;
  EXPECT_TRUE(r.Fix.ends_with("）后点「启动」")) << r.Fix;
  EXPECT_NE(r.Message.find("端口 " + port + " 被其他程序占用"), std::string::npos) << r.Message;
  EXPECT_EQ(asked, 0u);
}

// Through the gateway the key goes to the gateway's target: one that is not
// the session's relay gets nothing.
TEST_F(ConnectionCheckTest, AGatewayForwardingElsewhereIsAWrongAddress) {
  FakeRelay other;
  other.replyStreamedAnswer("/v1/messages");
  relay.replyStreamedAnswer("/v1/messages");
  app->setGatewayOrigin(relay.origin());
  writeClaudeDesktop(relay.origin());
  home.write(home.dataDir() / "claude_desktop_proxy.json",
             encodeJSON(Json{{"target_base_url", other.origin()}, {"api_key", kKey}, {"model_map", Json::object()}}));
  auto r = test("claude_desktop");
  EXPECT_EQ(r.Status, "wrong_address") << r.Message;
  EXPECT_NE(r.Message.find(other.origin()), std::string::npos) << r.Message;
  EXPECT_EQ(modelRequests(), 0u);
  for (const auto& q : other.requests()) EXPECT_NE(q.method, "POST");
}

// Each rule both ways: what the tool obeys is reported, what it ignores is not.
TEST_F(ConnectionCheckTest, OverridesThatTheToolObeysAreReportedAndIgnoredOnesAreNot) {
  struct Case {
    std::string name;
    std::string id;
    std::function<void()> setUp;
    std::string expected;
    std::string source;
  };
  const fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::vector<Case> cases = {
      {"ANTHROPIC_BASE_URL is ignored by Claude Code", "claude_cli",
       [&] { home.setEnv("ANTHROPIC_BASE_URL", "http://127.0.0.1:1"); }, "ok", ""},
      {"ANTHROPIC_API_KEY goes out next to ours", "claude_cli",
       [&] { home.setEnv("ANTHROPIC_API_KEY", "sk-ant-env-9999999"); }, "overridden", "环境变量"},
      {"an export line in ~/.bashrc", "claude_cli",
       [&] { home.write(".bashrc", "alias ll='ls -l'\nexport ANTHROPIC_API_KEY=\"sk-ant-rc-12345678\"\n"); },
       "overridden", "~/.bashrc"},
      {"a commented export line", "claude_cli",
       [&] { home.write(".bashrc", "# export ANTHROPIC_API_KEY=sk-ant-rc-12345678\n"); }, "ok", ""},
      {"the user's environment in the registry", "claude_cli",
       [&] {
         platform.setRegistryValues(RegistryHive::CurrentUser, "Environment",
                                    {{"ANTHROPIC_API_KEY", "sk-ant-reg-1234567"}});
       },
       "overridden", "HKCU\\Environment"},
      {"a Console sign-in's key is not sent next to ours", "claude_cli",
       [&] { home.write(".claude.json", R"({"primaryApiKey":"sk-ant-login-1234567"})"); }, "ok", ""},
      {"an assignment exported on the next line", "claude_cli",
       [&] { home.write(".bashrc", "ANTHROPIC_API_KEY=sk-ant-rc-12345678\nexport ANTHROPIC_API_KEY\n"); },
       "overridden", "~/.bashrc"},
      {"several names on one export", "claude_cli",
       [&] { home.write(".bashrc", "export A=1 ANTHROPIC_API_KEY=sk-ant-rc-12345678\n"); }, "overridden",
       "~/.bashrc"},
      {"an export that is unset later", "claude_cli",
       [&] { home.write(".bashrc", "export ANTHROPIC_API_KEY=sk-ant-rc-12345678\nunset ANTHROPIC_API_KEY\n"); }, "ok",
       ""},
      {"ANTHROPIC_API_KEY holding our own key", "claude_cli",
       [&] { home.write(".bashrc", std::string("export ANTHROPIC_API_KEY=") + kKey + "\n"); }, "ok", ""},
      {"a key only the shell can work out is possible, not stopping", "claude_cli",
       [&] { home.write(".bashrc", "export ANTHROPIC_API_KEY=\"$(pass show anthropic)\"\n"); }, "ok", "~/.bashrc"},
      {"CLAUDE_CONFIG_DIR=\"$HOME/.claude\" in ~/.bashrc", "claude_cli",
       [&] { home.write(".bashrc", "export CLAUDE_CONFIG_DIR=\"$HOME/.claude\"\n"); }, "ok", ""},
      {"CLAUDE_CONFIG_DIR=~/.claude in ~/.zshrc", "claude_cli",
       [&] { home.write(".zshrc", "export CLAUDE_CONFIG_DIR=~/.claude\n"); }, "ok", ""},
      {"CLAUDE_CONFIG_DIR=~/elsewhere in ~/.zshrc", "claude_cli",
       [&] { home.write(".zshrc", "export CLAUDE_CONFIG_DIR=~/elsewhere\n"); }, "overridden", "~/.zshrc"},
      {"CODEX_HOME=${HOME}/.codex in ~/.bashrc", "codex",
       [&] { home.write(".bashrc", "export CODEX_HOME=${HOME}/.codex\n"); }, "ok", ""},
      {"CODEX_HOME=~/.codex in ~/.profile", "codex", [&] { home.write(".profile", "export CODEX_HOME=~/.codex\n"); },
       "ok", ""},
      {"CLAUDE_CONFIG_DIR elsewhere", "claude_cli", [&] { home.setEnv("CLAUDE_CONFIG_DIR", elsewhere.string()); },
       "overridden", "环境变量"},
      {"CLAUDE_CONFIG_DIR at our folder", "claude_cli",
       [&] { home.setEnv("CLAUDE_CONFIG_DIR", (home.path() / ".claude").string()); }, "ok", ""},
      {"CODEX_HOME elsewhere", "codex", [&] { home.setEnv("CODEX_HOME", elsewhere.string()); }, "overridden",
       "环境变量"},
      {"CODEX_HOME at our folder", "codex", [&] { home.setEnv("CODEX_HOME", (home.path() / ".codex").string()); },
       "ok", ""},
      {"OPENAI_API_KEY is ignored by Codex", "codex", [&] { home.setEnv("OPENAI_API_KEY", "sk-openai-123456789"); },
       "ok", ""},
      {"CODEX_API_KEY replaces ours", "codex", [&] { home.setEnv("CODEX_API_KEY", "sk-codex-123456789"); },
       "overridden", "环境变量"},
      {"a Codex profile with another provider", "codex",
       [&] { writeCodex("profile = 'work'\n[profiles.work]\nmodel_provider = 'other'\n"); }, "overridden",
       shownPath("~/.codex/config.toml")},
      {"an unselected Codex profile table", "codex",
       [&] { writeCodex("[profiles.work]\nmodel_provider = 'other'\n"); }, "ok", ""},
      {"OPENCODE_CONFIG rewriting our provider", "opencode",
       [&] {
         home.setEnv("OPENCODE_CONFIG",
                     home.write("extra.json", R"({"provider":{"qorvane":{"options":{"apiKey":"x"}}}})").string());
       },
       "overridden", "环境变量"},
      {"OPENCODE_CONFIG whose provider is ours", "opencode",
       [&] {
         auto ours = parseJSON(home.read(".config/opencode/opencode.json"));
         home.setEnv("OPENCODE_CONFIG",
                     home.write("extra.json", encodeJSON(Json{{"provider", {{"qorvane", (*ours)["provider"]["qorvane"]}}}}))
                         .string());
       },
       "ok", ""},
      {"OPENCODE_CONFIG with other settings", "opencode",
       [&] { home.setEnv("OPENCODE_CONFIG", home.write("extra.json", R"({"theme":"dark"})").string()); }, "ok", ""},
  };
  relay.replyStreamedAnswer("/v1/messages");
  relay.replyStreamedAnswer("/v1/responses");
  relay.replyStreamedAnswer("/v1/chat/completions");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeClaudeCode(relay.origin());
    writeCodex();
    writeOpenCode(relay.origin());
    c.setUp();
    const auto before = modelRequests();
    auto r = test(c.id);
    EXPECT_EQ(r.Status, c.expected) << r.Message;
    if (c.expected == "overridden") {
      ASSERT_EQ(r.Overrides.size(), 1u);
      EXPECT_EQ(r.Overrides[0].Source, c.source);
      EXPECT_EQ(modelRequests(), before) << "an overridden tool is not tested with our file";
    } else if (!c.source.empty()) {
      // Possibly in effect: shown, and the test went on.
      ASSERT_EQ(r.Overrides.size(), 1u);
      EXPECT_EQ(r.Overrides[0].Source, c.source);
      EXPECT_TRUE(r.Overrides[0].Possible);
      EXPECT_TRUE(r.Overrides[0].Detail.starts_with("可能：")) << r.Overrides[0].Detail;
    } else {
      EXPECT_TRUE(r.Overrides.empty());
    }
    // Secrets in the detail are masked.
    for (const auto& o : r.Overrides) EXPECT_EQ(o.Detail.find("1234567\""), std::string::npos) << o.Detail;
    for (const char* name : {"ANTHROPIC_BASE_URL", "ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR", "CODEX_HOME",
                             "OPENAI_API_KEY", "CODEX_API_KEY", "OPENCODE_CONFIG"})
      home.setEnv(name, std::nullopt);
    platform.setRegistryValues(RegistryHive::CurrentUser, "Environment", {});
    for (const char* file : {".bashrc", ".zshrc", ".profile", ".claude.json"}) fs::remove(home.path() / file);
  }
}

TEST_F(ConnectionCheckTest, AProcessOlderThanTheFileNeedsARestart) {
  const fs::path file = writeZCode();
  relay.replyStreamedAnswer("/v1/chat/completions");
  const auto written = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch())
                           .count();
  platform.answerPSWhen("ToUnixTimeSeconds", std::to_string(written - 600) + "\n" + std::to_string(written + 5));
  auto r = test("zcode");
  EXPECT_EQ(r.Status, "restart_needed");
  EXPECT_EQ(r.Action, "restart");
  ASSERT_EQ(r.Overrides.size(), 1u);
  EXPECT_NE(r.Overrides[0].Detail.find("1 个进程"), std::string::npos) << r.Overrides[0].Detail;
  bool askedByName = false;
  for (const auto& s : platform.psScripts()) askedByName |= s.find("'ZCode'") != std::string::npos;
  EXPECT_TRUE(askedByName);

  FakePlatform fresh;
  fresh.answerPSWhen("ToUnixTimeSeconds", std::to_string(written + 5));
  app = NewApp(fresh);
  EXPECT_EQ(test("zcode").Status, "ok");
}

TEST_F(ConnectionCheckTest, TestAllCoversEveryConfiguredToolAndTheReportShowsTheResults) {
  for (const char* cmd : {"claude", "opencode"}) home.write(fs::path(".local") / "bin" / cmd, "");
  writeClaudeCode(relay.origin());
  writeOpenCode(relay.origin());
  relay.replyStreamedAnswer("/v1/messages");
  relay.reply("POST", "/v1/chat/completions", 401, R"({"error":{"message":"Invalid API key"}})");
  auto all = app->TestAllConnections();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, "claude_cli");
  EXPECT_EQ(all[0].Status, "ok");
  EXPECT_EQ(all[1].ID, "opencode");
  EXPECT_EQ(all[1].Status, "auth");

  const std::string report = app->BuildDiagnosticReport();
  EXPECT_NE(report.find("连接检测"), std::string::npos) << report;
  EXPECT_NE(report.find("- claude_cli: ok"), std::string::npos) << report;
  EXPECT_NE(report.find("- opencode: auth"), std::string::npos) << report;
  EXPECT_EQ(report.find(kKey), std::string::npos) << "the key is shown masked only";
}

}  // namespace
}  // namespace qv::testing
