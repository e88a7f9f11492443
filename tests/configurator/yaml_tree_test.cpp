#include "configurator/formats/yaml_tree.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace qv {
namespace {

YamlNode parsed(std::string_view text) {
  auto n = parseYAML(text);
  EXPECT_TRUE(n.has_value()) << (n ? "" : n.error());
  return n ? *n : YamlNode{};
}

TEST(YamlTreeTest, BlockStyleFourSpacesSortedKeys) {
  YamlNode efforts = YamlNode::mapping();
  efforts["off"] = YamlNode::null();
  efforts["low"] = YamlNode::text("low");
  YamlNode model = YamlNode::mapping();
  model["name"] = YamlNode::text("m");
  model["input"] = YamlNode::sequence({YamlNode::text("text"), YamlNode::text("image")});
  model["efforts"] = efforts;
  model["size"] = YamlNode::integer(32768);
  YamlNode entry = YamlNode::mapping();
  entry["name"] = YamlNode::text("@scope/pkg");
  entry["models"] = YamlNode::sequence({model});
  entry["empty"] = YamlNode::mapping();
  entry["none"] = YamlNode::sequence();
  YamlNode root = YamlNode::sequence({entry, YamlNode::text("last")});

  // A mapping inside a sequence starts after a dash and three spaces, so its first key lines up
  // with the others at four columns; a scalar item needs only one space. Keys are sorted whatever
  // the order of insertion, and the key off is quoted because YAML 1.1 readers take it for a
  // boolean.
  EXPECT_EQ(writeYAML(root),
            "-   empty: {}\n"
            "    models:\n"
            "        -   efforts:\n"
            "                low: low\n"
            "                'off': null\n"
            "            input:\n"
            "                - text\n"
            "                - image\n"
            "            name: m\n"
            "            size: 32768\n"
            "    name: '@scope/pkg'\n"
            "    none: []\n"
            "- last\n");
}

TEST(YamlTreeTest, TextsAreQuotedWhereAPlainScalarWouldReadOtherwise) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain words", "plain words"},
      {"https://relay.example.com/v1", "https://relay.example.com/v1"},
      {"sk-abc123", "sk-abc123"},
      {"it's", "it's"},
      {"中文", "中文"},
      {"off", "'off'"},
      {"On", "'On'"},
      {"yes", "'yes'"},
      {"n", "'n'"},
      {"true", "'true'"},
      {"null", "'null'"},
      {"~", "'~'"},
      {"", "''"},
      {"123", "'123'"},
      {"1.5", "'1.5'"},
      {"-7", "'-7'"},
      {".inf", "'.inf'"},
      {"-.inf", "'-.inf'"},
      {"2024-01-01", "'2024-01-01'"},
      {"0x1F", "'0x1F'"},
      {"<<", "'<<'"},
      {"@deepseek-ai/dsh-llm-pi-ai", "'@deepseek-ai/dsh-llm-pi-ai'"},
      {"-dash", "'-dash'"},
      {"#hash", "'#hash'"},
      {"*star", "'*star'"},
      {"a: b", "'a: b'"},
      {"a #b", "'a #b'"},
      {"ends:", "'ends:'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"---", "'---'"},
      {"quote's: here", "'quote''s: here'"},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\tin", "\"tab\\tin\""},
      {"bell\a\x1b", "\"bell\\a\\e\""},
      {"sep\xe2\x80\xa8", "\"sep\\L\""},
      {"next\xc2\x85line", "\"next\\u0085line\""},
      {"bad\xff", "\"bad\\uFFFD\""},
  };
  for (const auto& c : cases) {
    YamlNode m = YamlNode::mapping();
    m["k"] = YamlNode::text(c.text);
    EXPECT_EQ(writeYAML(m), "k: " + c.written + "\n") << c.text;
    // yaml-cpp reads every form back as the same string, and what we
    // quoted is not left for the reader to type.
    if (c.text.find('\xff') == std::string::npos) {
      // The case with the byte 0xff is left out, since U+FFFD was written in its place and the
      // strings cannot match.
      YAML::Node back = YAML::Load(writeYAML(m));
      EXPECT_EQ(back["k"].Scalar(), c.text);
      bool quoted = c.written.front() == '\'' || c.written.front() == '"';
      // yaml-cpp gives a quoted scalar the tag "!" and a plain one "?", so this shows which style
      // it really saw.
      EXPECT_EQ(back["k"].Tag(), quoted ? "!" : "?") << c.text;
    }
  }
}

TEST(YamlTreeTest, KeysAreTextsToo) {
  YamlNode m = YamlNode::mapping();
  m["off"] = YamlNode::integer(1);
  m["@at"] = YamlNode::integer(2);
  m["b"] = YamlNode::integer(3);
  m["A"] = YamlNode::integer(4);
  // The order follows the raw bytes of the key, @ then A then b then o. Sorted by the written
  // form, 'off' would come second, because its quote sorts before A.
  EXPECT_EQ(writeYAML(m), "'@at': 2\nA: 4\nb: 3\n'off': 1\n");
}

TEST(YamlTreeTest, PlainScalarsOfTheUsersFileStayPlain) {
  auto doc = parsed(R"(
count: 12
ratio: -0.5
flag: yes
word: hello
dashed: -x
quoted_number: "12"
quoted_bool: 'yes'
nothing: ~
empty:
url: http://a.example:8080/x#y
)");
  // The plain yes stays bare, though a text node with the same letters would be quoted. Quoted
  // values stay quoted but change to single quotes, and both ~ and a missing value become null.
  EXPECT_EQ(writeYAML(doc),
            "count: 12\n"
            "dashed: -x\n"
            "empty: null\n"
            "flag: yes\n"
            "nothing: null\n"
            "quoted_bool: 'yes'\n"
            "quoted_number: '12'\n"
            "ratio: -0.5\n"
            "url: http://a.example:8080/x#y\n"
            "word: hello\n");
}

TEST(YamlTreeTest, ANullWordWithATagOfTheUsersIsWrittenAsTheNullItBecomes) {
  // The tag is not written, so the word reads back as a null; it is written
  // as one the first time already, and every later write is the same.
  auto doc = parsed("a: !mine ~\nb: !mine null\nc: !mine word\n");
  const std::string written = writeYAML(doc);
  EXPECT_EQ(written, "a: null\nb: null\nc: word\n");
  EXPECT_EQ(writeYAML(parsed(written)), written);
}

// Equal values: a text may come back as a plain scalar when it could be
// written without quotes (its characters then read as a string anyway).
bool sameValue(const YamlNode& a, const YamlNode& b) {
  // Works one way only: a must be the tree from before writing and b the one read back. For
  // example "three" is a text in a and, written without quotes, a plain scalar in b.
  if (a.kind == YamlNode::Kind::Text && b.kind == YamlNode::Kind::Plain) return a.scalar == b.scalar;
  if (a.kind != b.kind || a.scalar != b.scalar || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!sameValue(a.items[i], b.items[i])) return false;
  // The member counts are already known to be equal, so finding each key of a in b is enough to
  // prove that the key sets match. has() comes first because at() throws on a missing key.
  for (const auto& [k, v] : a.members)
    if (!b.has(k) || !sameValue(v, b.members.at(k))) return false;
  return true;
}

TEST(YamlTreeTest, UserDocumentReadsBackToTheSameTree) {
  const char* source = R"(
# comments, anchors and flow style are not kept
base: &base
  name: shared
  list: [1, 2.5, "three", 'it''s', null, true]
copy: *base
nested:
  - - inner
    - {a: 1, b: [x, y]}
  - key: "line1\nline2"
    "@odd": '@'
    "off": off
    folded: >
      folded text
    literal: |
      keep
      lines
  - []
  - {}
)";
  auto first = parsed(source);
  auto text = writeYAML(first);
  auto second = parseYAML(text);
  ASSERT_TRUE(second.has_value()) << second.error() << "\n" << text;
  EXPECT_TRUE(sameValue(first, *second)) << text;
  EXPECT_EQ(writeYAML(*second), text);
  // Now exact equality holds, without the allowance sameValue makes: the second tree was itself
  // read from this text.
  EXPECT_EQ(parseYAML(text).value(), *second);
}

TEST(YamlTreeTest, ReaderRejectsWhatTheTreeCannotHold) {
  EXPECT_FALSE(parseYAML("a: [unclosed\n").has_value());
  // Members are looked up by string, and a sequence used as a key has no such form.
  EXPECT_FALSE(parseYAML("? [complex, key]\n: value\n").has_value());
  auto empty = parseYAML("# only a comment\n");
  ASSERT_TRUE(empty.has_value());
  // A document without content is a successful read that gives a null, not an error.
  EXPECT_EQ(empty->kind, YamlNode::Kind::Null);
}

TEST(YamlTreeTest, RepeatedKeyKeepsTheLastValue) {
  auto doc = parsed("a: 1\na: 2\n");
  EXPECT_EQ(writeYAML(doc), "a: 2\n");
}

// Keys longer than an implicit key may be are written as explicit keys, at
// any place a mapping can stand, and read back.
TEST(YamlTreeTest, LongKeysAreWrittenAsExplicitKeys) {
  // YAML limits an implicit key to 1024 characters, and both keys are longer. The second also
  // starts with @, so it needs quotes and the explicit form together.
  const std::string longKey(1500, 'k');
  const std::string quotedLong = "@" + std::string(1200, 'q');
  YamlNode doc = YamlNode::mapping();
  doc[longKey] = YamlNode::integer(1);
  YamlNode entry = YamlNode::mapping();
  entry[quotedLong] = YamlNode::mapping();
  entry[quotedLong]["a"] = YamlNode::integer(1);
  entry["z"] = YamlNode::text("after");
  // The long keys stand at the root, in a sequence item and in a nested mapping, with a scalar, a
  // mapping and a mapping that holds a sequence as their values, since each place has its own
  // indentation.
  doc["list"] = YamlNode::sequence({entry});
  doc["nested"] = YamlNode::mapping();
  doc["nested"][quotedLong] = YamlNode::mapping();
  doc["nested"][quotedLong]["deep"] = YamlNode::sequence({YamlNode::integer(1), YamlNode::integer(2)});
  doc["nested"]["short"] = YamlNode::text("s");
  const std::string text = writeYAML(doc);
  auto back = parseYAML(text);
  ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text.substr(0, 400);
  EXPECT_EQ(writeYAML(*back), text);
  EXPECT_TRUE(back->has(longKey));
  EXPECT_TRUE(back->members.at("nested").has(quotedLong));
  EXPECT_TRUE(back->members.at("list").items.at(0).has(quotedLong));
  EXPECT_NE(text.find("? " + longKey + "\n: 1\n"), std::string::npos);
}

// A merge key means its mapping's members to every reader; written back,
// they are expanded in place, and the mapping's own members win.
TEST(YamlTreeTest, MergeKeysAreExpanded) {
  struct Case {
    const char* source;
    const char* written;
  } cases[] = {
      {"b: &b {x: 1, w: 2}\nc:\n  <<: *b\n  w: 3\n", "b:\n    w: 2\n    x: 1\nc:\n    w: 3\n    x: 1\n"},
      {"a: &a {x: 1}\nb: &b {x: 2, z: 2}\nc:\n  <<: [*a, *b]\n", "a:\n    x: 1\nb:\n    x: 2\n    z: 2\nc:\n    x: 1\n    z: 2\n"},
      {"c:\n  '<<': literal\n", "c:\n    '<<': literal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = parseYAML(c.source);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(writeYAML(*doc), c.written);
  }
}

}  // namespace
}  // namespace qv
