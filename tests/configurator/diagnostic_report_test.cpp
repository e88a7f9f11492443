#include <regex>

#include "engine_fixture.h"

namespace qv {
namespace {

using testing::EngineFixture;

TEST(MaskKeyTest, Cases) {
  EXPECT_EQ(maskKey(""), "");
  EXPECT_EQ(maskKey("a"), "••••");
  EXPECT_EQ(maskKey("123456789012"), "••••");
  EXPECT_EQ(maskKey("1234567890123"), "1234567••••0123");
  const std::string key51 = "sk-" + std::string(44, 'x') + "WXYZ";
  ASSERT_EQ(key51.size(), 51u);
  EXPECT_EQ(maskKey(key51), "sk-xxxx••••WXYZ");
}

using DiagnosticReportTest = EngineFixture;

TEST_F(DiagnosticReportTest, HeaderAndTenBlocks) {
  installProgramFolder("Claude");
  // The proxy line names host and port only, never the credentials.
  home_.setEnv("https_proxy", "http://user:secret@proxy.lan:3128");
  const std::string report = engine_.BuildDiagnosticReport("", "https://relay.example");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m,
                                std::regex("^=== QorvaneAI小助理 诊断报告 \\(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\) ===\n"
                                           "系统环境: [a-z0-9]+/[a-z0-9]+\n目标站点: https://relay.example\n"
                                           "当前令牌: \n\n")));
  const std::string body = report.substr(m.length(0));
  std::string expected;
  for (const auto& s : engine_.ScanAll("", "https://relay.example")) {
    expected += "- [" + s.Name + "] (" + s.ID + ") | 已安装:" + (s.Detected ? "true" : "false") + "\n  路径: " +
                s.ConfigPath + " (存在:" + (s.Exists ? "true" : "false") + ")\n  自检: " + s.CheckStatus + " - " +
                s.CheckMessage + "\n  原始状态: 未保留（尚未由本程序配置）\n";
  }
  expected += "网络代理: proxy.lan:3128（环境变量）\n";
  EXPECT_EQ(body, expected);
  EXPECT_NE(body.find("- [Claude 桌面端] (claude_desktop) | 已安装:true\n  路径: " +
                      testing::shownPath("~/AppData/Local/Claude/claude_desktop_config.json") +
                      " (存在:false)\n  自检: missing - "),
            std::string::npos);
  EXPECT_NE(body.find("- [Claude CLI] (claude_cli) | 已安装:false\n  路径: " + testing::shownPath("~/.claude/settings.json") +
                      " (存在:false)\n  "
                      "自检: not_installed - 未检测到本机安装 Claude CLI，装好后点「重新查找」再配\n"
                      "  原始状态: 未保留（尚未由本程序配置）\n"),
            std::string::npos);
}

TEST_F(DiagnosticReportTest, KeyIsMasked) {
  const std::string report = engine_.BuildDiagnosticReport("sk-abcdefghijklmnop", "");
  EXPECT_NE(report.find("\n目标站点: \n当前令牌: sk-abcd••••mnop\n\n"), std::string::npos);
  EXPECT_EQ(report.find("efghijkl"), std::string::npos);
}

}  // namespace
}  // namespace qv
