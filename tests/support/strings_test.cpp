/*
 * Checks the string helpers for trimming, searching and lower-casing with ASCII, other scripts and
 * bytes that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include "support/strings.h"

namespace qv {
namespace {

TEST(Strings, TrimSpaceRemovesUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b \t\n", "a b"},
      {"\xe3\x80\x80全角\xe3\x80\x80", "全角"},  // U+3000 ideographic space
      {"\xc2\xa0x\xc2\xa0", "x"},              // U+00A0
      {"", ""},
      {" \n ", ""},
      {"\xff ", "\xff"},
  };
  // The lone byte 0xff in the last case must stay while the space after it goes.
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out);
}

TEST(Strings, TrimRightAndCase) {
  // The whole run of slashes at the end goes, but those after the colon stay.
  EXPECT_EQ(trimRight("https://x///", "/"), "https://x");
  EXPECT_EQ(trimChars("\"C:\\a\"", "\""), "C:\\a");
  EXPECT_TRUE(containsFold("Claude Desktop", "claude"));
  EXPECT_EQ(toLowerASCII("AbC中"), "abc中");
}

TEST(Strings, SimpleLowerCaseCoversTheScriptsOfModelNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Claude-Opus-4", "claude-opus-4"},
      {"ÉCLAIR-Ω-Ж", "éclair-ω-ж"},
      {"ＧＰＴ", "ｇｐｔ"},  // fullwidth
      {"中文-Model", "中文-model"},
      {"badÿ", "badÿ"},
  };
  for (const auto& c : cases) EXPECT_EQ(toLowerSimple(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv
