#include "configurator/formats/toml_writer.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A text that does not parse marks the test as failed but does not stop it: the caller goes on
// with an empty table.
toml::table parsed(std::string_view text) {
  auto t = parseTOML(text);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
  return t ? *t : toml::table{};
}

TEST(TomlWriterTest, PlainKeysFirstThenSubTablesEachSorted) {
  auto doc = parsed(R"(# comment that is not kept
zeta = "z"
[servers.b]
port = 2
[servers.a]
port = 1
[alpha]
x = 1
[[plugins]]
name = "one"
[[plugins]]
name = "two"
tags = ["a", "b"]
[plugins.opts]
fast = true
)");
  doc.insert("beta", 2);
  // Plain keys must come before the first header, since a key below a header belongs to that
  // header's table. servers holds only sub-tables and gets no header of its own, and
  // [plugins.opts] follows the second [[plugins]] because it belongs to that element.
  EXPECT_EQ(writeTOML(doc),
            "beta = 2\n"
            "zeta = 'z'\n"
            "\n"
            "[alpha]\n"
            "x = 1\n"
            "\n"
            "[[plugins]]\n"
            "name = 'one'\n"
            "\n"
            "[[plugins]]\n"
            "name = 'two'\n"
            "tags = ['a', 'b']\n"
            "\n"
            "[plugins.opts]\n"
            "fast = true\n"
            "\n"
            "[servers.a]\n"
            "port = 1\n"
            "\n"
            "[servers.b]\n"
            "port = 2\n");
}

TEST(TomlWriterTest, StringsAreLiteralUnlessTheyCannotBe) {
  struct Case {
    std::string value;
    std::string written;
  };
  // Single quotes take no escapes, so the path keeps its single backslashes. An apostrophe or a
  // control character forces double quotes, where a backslash is doubled. The explicit length 5
  // keeps the NUL and the x after it, and the byte 0xff, which is not valid UTF-8, comes out as
  // U+FFFD.
  const Case cases[] = {
      {"plain", "'plain'"},
      {R"(C:\Users\a\.codex\qorvane-model-catalog.json)", R"('C:\Users\a\.codex\qorvane-model-catalog.json')"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"中文", "'中文'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"tab\there", "\"tab\\there\""},
      {"two\nlines\r", "\"two\\nlines\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"del\x7f", "\"del\\u007F\""},
      {"back\\slash'", "\"back\\\\slash'\""},
      {"bad\xff", "\"bad\\uFFFD\""},
  };
  for (const auto& c : cases) {
    toml::table t;
    t.insert("k", c.value);
    EXPECT_EQ(writeTOML(t), "k = " + c.written + "\n") << c.value;
  }
}

TEST(TomlWriterTest, KeysAreBareOnlyWhenTheyMayBe) {
  toml::table t;
  t.insert("bare_Key-1", 1);
  t.insert("has.dot", 2);
  t.insert("", 3);
  t.insert("it's", 4);
  toml::table sub;
  sub.insert("v", 5);
  t.insert("with space", sub);
  // Unquoted, has.dot would read as a key inside a table named has. The sub-table comes last
  // because it needs a header, not because of its name.
  EXPECT_EQ(writeTOML(t),
            "'' = 3\n"
            "bare_Key-1 = 1\n"
            "'has.dot' = 2\n"
            "\"it's\" = 4\n"
            "\n"
            "['with space']\n"
            "v = 5\n");
}

TEST(TomlWriterTest, FloatsStayFloats) {
  toml::table t;
  t.insert("a", 1.0);
  t.insert("b", 0.1);
  t.insert("c", 1e300);
  t.insert("d", -2.5e-7);
  t.insert("e", std::numeric_limits<double>::infinity());
  t.insert("f", -std::numeric_limits<double>::infinity());
  t.insert("g", std::numeric_limits<double>::quiet_NaN());
  // Without the ".0" the first value would read back as an integer; an exponent already marks a
  // float. Comparing text also covers nan, which is not equal to itself.
  EXPECT_EQ(writeTOML(t), "a = 1.0\nb = 0.1\nc = 1e+300\nd = -2.5e-07\ne = inf\nf = -inf\ng = nan\n");
}

TEST(TomlWriterTest, EmptyTablesAndMixedArrays) {
  auto doc = parsed(R"(
empty_list = []
mixed = [1, "two", { three = 3 }, [4]]
points = [{ x = 1 }, { x = 2, y = { z = 0 } }]
[empty]
[outer.inner]
k = 1
)");
  // points holds nothing but tables and becomes [[points]] sections, while mixed also holds other
  // values and has to stay inline. The empty table keeps its header, as nothing else would record
  // it.
  EXPECT_EQ(writeTOML(doc),
            "empty_list = []\n"
            "mixed = [1, 'two', { three = 3 }, [4]]\n"
            "\n"
            "[empty]\n"
            "\n"
            "[outer.inner]\n"
            "k = 1\n"
            "\n"
            "[[points]]\n"
            "x = 1\n"
            "\n"
            "[[points]]\n"
            "x = 2\n"
            "\n"
            "[points.y]\n"
            "z = 0\n");
}

TEST(TomlWriterTest, EveryValueKindReadsBackToTheSameTree) {
  const char* source = R"(
title = "TOML \"round\" trip"
literal = 'C:\path'
multi = """
two
lines"""
int = -42
hex = 0xff
big = 9223372036854775807
float = 3.14159
exp = 6.02e23
whole = 7.0
neg_zero = -0.0
yes = true
no = false
odt = 1979-05-27T07:32:00.999-07:00
utc = 1979-05-27T07:32:00Z
ldt = 1979-05-27T07:32:00
ld = 1979-05-27
lt = 00:32:00.123456
nested = [[1, 2], ["a"], []]
inline = { a = 1, "b c" = { d = "e'f" } }
"quoted key" = 1
"new\nline key" = 2
[a.b.c]
x = "\u0001 control"
[[fruits]]
name = "apple"
[fruits.physical]
color = "red"
[[fruits.varieties]]
name = "red delicious"
[[fruits]]
name = "banana"
)";
  auto first = parsed(source);
  auto text = writeTOML(first);
  auto second = parseTOML(text);
  ASSERT_TRUE(second.has_value()) << second.error() << "\n" << text;
  // Equal trees show that no value was lost; the equal text below shows that the written form is
  // stable.
  EXPECT_EQ(*second, first) << text;
  EXPECT_EQ(writeTOML(*second), text);
}

TEST(TomlWriterTest, TablesDeeperThanBracesCanCarryGoOnAsDottedKeys) {
  // Dotted keys inside an inline table build tables of any depth; the
  // reader refuses braces nested deeper than 256.
  std::string path = "k0";
  for (int i = 1; i < 300; ++i) path += ".k" + std::to_string(i);
  // The paths have 300 parts and differ only in the last, k299 and k299x, so the innermost table
  // has two members. The integer 1 beside the table keeps the array inline, so the depth cannot be
  // moved out into headers.
  const auto doc = parsed("a = [1, { " + path + " = 1, " + path + "x = 2 }]\nshallow = [1, { b = { c = 1 } }]\n");
  const std::string written = writeTOML(doc);
  auto back = parseTOML(written);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(writeTOML(*back), written);
  EXPECT_TRUE(*back == doc);
  // Shallow tables keep their braces.
  EXPECT_NE(written.find("shallow = [1, { b = { c = 1 } }]"), std::string::npos) << written;
}

TEST(TomlWriterTest, ParseErrorIsTheReadersDescription) {
  auto t = parseTOML("a = \n");
  ASSERT_FALSE(t.has_value());
  EXPECT_FALSE(t.error().empty());
}

}  // namespace
}  // namespace qv
