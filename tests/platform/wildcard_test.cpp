// Wildcards match file names as the shells' globs do, on POSIX and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wildcard.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(Wildcard, MatchesAsShellGlobsDo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"Claude_*", "Claude_pzs8sxrjxfjjc", true},
      {"Claude_*", "claude_pzs8sxrjxfjjc", false},  // case-sensitive
      {"Claude_*", "Claude_", true},
      {"OpenAI.Codex_*", "OpenAI.Codex_2p2nqsd0c76g0", true},
      {"OpenAI.Codex_*", "OpenAIxCodex_1", false},  // "." is literal
      {"openai.*", "openai.chatgpt-1.2.3", true},
      {"*claude*", "anthropic.claude-code-2.0", true},
      {"*claude*", "anthropic.copilot", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[a-c]*", "cat", true},
      {"[a-c", "a", false},  // malformed: matches nothing
      {"*张三*", "用户张三的文件夹", true},
      {"张*", "张三", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchFileName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
}  // namespace qv
