#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "testing/small_stack.h"

#include "support/json.h"

namespace qv {
namespace {

// A zero count is left out when written, so {"a", 0} becomes {"name":"a"}, while {"b", 2} keeps
// both members.
struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  static constexpr auto jsonFields() {
    return std::tuple{field("name", &Inner::Name), field("count", &Inner::Count, Omit::Empty)};
  }
};

// Holds one field of each kind the encoder has to handle: text, bool, double, list, optional, map
// and free-form JSON. Fields without Omit::Empty are written even when they hold nothing, so an
// unset Maybe shows up as null, while an empty Extra or Raw disappears.
struct Outer {
  std::string Zeta;
  bool Flag = false;
  double Ratio = 0;
  std::vector<Inner> Items;
  std::optional<Inner> Maybe;
  std::map<std::string, std::string> Extra;
  Json Raw;
  static constexpr auto jsonFields() {
    return std::tuple{field("zeta", &Outer::Zeta),          field("flag", &Outer::Flag),
                      field("ratio", &Outer::Ratio),        field("items", &Outer::Items),
                      field("maybe", &Outer::Maybe),        field("extra", &Outer::Extra, Omit::Empty),
                      field("raw", &Outer::Raw, Omit::Empty)};
  }
};

// Record members follow jsonFields(), not the alphabet, so zeta comes first. Map keys are ordered
// by byte value: "B" (0x42) comes before "a" (0x61) and "b" (0x62). Raw is never set and must be
// absent from the text.
TEST(JsonEncode, RecordsKeepDeclaredOrderAndMapsSortByBytes) {
  Outer o;
  o.Zeta = "z";
  o.Items = {{"a", 0}, {"b", 2}};
  o.Extra = {{"b", "2"}, {"B", "1"}, {"a", "3"}};
  EXPECT_EQ(encode(o),
            R"({"zeta":"z","flag":false,"ratio":0,"items":[{"name":"a"},{"name":"b","count":2}],)"
            R"("maybe":null,"extra":{"B":"1","a":"3","b":"2"}})");
}

// The members are given as b, a, c and must come out sorted. Empty arrays and objects stay on one
// line as [] and {} even when indenting.
TEST(JsonEncode, IndentsTwoSpacesLikeTheFilesExpect) {
  Json doc = {{"b", Json::array()}, {"a", {{"x", 1}}}, {"c", Json::object()}};
  EXPECT_EQ(encodeJSON(doc, {.indent = 2}), "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": [],\n  \"c\": {}\n}");
}

// The bytes e2 80 a8 and e2 80 a9 are U+2028 and U+2029, which must leave as escapes although they
// are valid UTF-8. The byte ff can't occur in UTF-8 and becomes an escaped U+FFFD. Other non-ASCII
// text and the slash pass through unescaped.
TEST(JsonEncode, EscapesHtmlLineSeparatorsControlsAndBadUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"q\"\\\n\r\t\b\f\x01", R"("q\"\\\n\r\t\b\f\u0001")"},
      {"中文", "\"中文\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"/", "\"/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.out) << c.in;
  // Only the HTML escaping is switched off here; the quotes around the string remain.
  EXPECT_EQ(encodeJSON(Json("<>"), {.escapeHTML = false}), "\"<>\"");
}

// The cases sit on both sides of the switch to exponents: 1e20 is written out in full and 1e21 is
// not, 0.000001 stays decimal and 1e-7 does not. The 64-bit limits check that integers don't pass
// through a double, which would turn 9223372036854775807 into 9223372036854775808.
TEST(JsonEncode, NumbersUseShortestRoundTripForm) {
  struct Case {
    Json in;
    std::string out;
  } cases[] = {
      {Json(1.0), "1"},
      {Json(0.1), "0.1"},
      {Json(1e20), "100000000000000000000"},
      {Json(1e21), "1e+21"},
      {Json(1e-7), "1e-7"},
      {Json(0.000001), "0.000001"},
      {Json(-2.5), "-2.5"},
      {Json(123456789.125), "123456789.125"},
      {Json(INT64_MAX), "9223372036854775807"},
      {Json(std::int64_t{-42}), "-42"},
      {Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(c.in), c.out);
}

// Both "ZETA" and "zeta" are present, and the exact spelling has to win. "FLAG", "Items" and
// "NAME" have no exact counterpart in the text, so they match regardless of case, and the unknown
// member is skipped without an error.
TEST(JsonDecode, MatchesNamesWithoutCaseAndPrefersExact) {
  Outer o;
  ASSERT_TRUE(decode(R"({"ZETA":"upper","zeta":"exact","FLAG":true,"Items":[{"NAME":"n","count":3}],"unknown":1})", o));
  EXPECT_EQ(o.Zeta, "exact");
  EXPECT_TRUE(o.Flag);
  ASSERT_EQ(o.Items.size(), 1u);
  EXPECT_EQ(o.Items[0].Name, "n");
  EXPECT_EQ(o.Items[0].Count, 3);
}

// Decoding fills an existing object rather than resetting it: the null zeta keeps "keep" and the
// absent ratio keeps 1.5. An object given for the empty optional creates its value.
TEST(JsonDecode, NullAndMissingLeaveValuesAlone) {
  Outer o;
  o.Zeta = "keep";
  o.Ratio = 1.5;
  ASSERT_TRUE(decode(R"({"zeta":null,"maybe":{"name":"m"}})", o));
  EXPECT_EQ(o.Zeta, "keep");
  EXPECT_EQ(o.Ratio, 1.5);
  ASSERT_TRUE(o.Maybe.has_value());
  EXPECT_EQ(o.Maybe->Name, "m");
}

// A mismatch has to name the path and the expected type, and 1.5 is refused for an integer field
// instead of being cut to 1. Empty text counts as a syntax error, not as null.
TEST(JsonDecode, TypeMismatchesAndBadTextFail) {
  struct Case {
    std::string text;
    std::string fragment;
  } cases[] = {
      {R"({"zeta":1})", "cannot unmarshal number 1 into value.zeta of type string"},
      {R"({"items":[{"count":1.5}]})", "of type int64"},
      {R"({"flag":"yes"})", "of type bool"},
      {R"([1])", "cannot unmarshal array"},
      {R"({"zeta":"a"} x)", "syntax error"},
      {"", "syntax error"},
  };
  for (const auto& c : cases) {
    Outer o;
    auto r = decode(c.text, o);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
    // The parsing library's own exception prefix must not leak into messages.
    EXPECT_EQ(r.error().find("json.exception"), std::string::npos);
  }
}

// The number is 2^53 + 1, the first positive integer a double can't hold; a detour through double
// would give 9007199254740992.
TEST(JsonDecode, LargeIntegersStayExact) {
  Inner i;
  ASSERT_TRUE(decode(R"({"count":9007199254740993})", i));
  EXPECT_EQ(i.Count, 9007199254740993LL);
}

// parseFirstJSON stops after one complete value, whereas parseJSON insists that nothing follows
// it. Blank text holds no first value, so it fails in both senses.
TEST(JsonParse, FirstValueIgnoresWhatFollows) {
  auto j = parseFirstJSON(R"({"data":[{"id":"a"}]} trailing garbage)");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["data"][0]["id"], "a");
  EXPECT_FALSE(parseFirstJSON("   "));
  EXPECT_FALSE(parseJSON(R"({"a":1} {"b":2})"));
}


using testing::nested;
using testing::onSmallStack;

// Covers a document's whole life at exactly the permitted depth, once for arrays and once for
// objects. A step that recursed for each level would use stack in proportion to the depth, which
// is what the small stack is there to expose.
TEST(JsonDepth, TheLimitIsReadCopiedEncodedAndFreedOnASmallStack) {
  const std::string arrays = nested(kMaxJSONDepth, "[", "]");
  const std::string objects = nested(kMaxJSONDepth, R"({"a":)", "}");
  // The parsed values and copies are created and destroyed inside this lambda, so freeing the deep
  // trees runs on the small stack as well.
  onSmallStack([&] {
    for (const auto* text : {&arrays, &objects}) {
      auto parsed = parseJSON(*text);
      ASSERT_TRUE(parsed) << parsed.error();
      Json copy = copyJSON(*parsed);
      EXPECT_EQ(encodeJSON(copy), *text);
      EXPECT_EQ(encodeJSON(toOrderedJSON(*parsed)), *text);
      EXPECT_FALSE(encodeJSON(*parsed, {.indent = 2}).empty());
      Json holder;
      ASSERT_TRUE(fromJSON(*parsed, holder));
    }
    // The limit counts the envelope's own level too.
    EXPECT_TRUE(readJSONObjectMembers(R"({"data":)" + nested(kMaxJSONDepth - 1, "[", "]") + "}"));
    // The outer object is one level and the arrays add kMaxJSONDepth, which makes one too many;
    // the line before has one array fewer and just fits.
    EXPECT_FALSE(readJSONObjectMembers(R"({"data":)" + nested(kMaxJSONDepth, "[", "]") + "}"));
  });
}

// Takes one level over the limit, then depths far beyond it, then a deep value with text after it.
// The limit must be reported as such, not as a syntax error or a crash.
TEST(JsonDepth, DeeperDocumentsAreRefusedByEveryReader) {
  struct Case {
    std::string text;
  } cases[] = {
      {nested(kMaxJSONDepth + 1, "[", "]")},
      {nested(140000, R"({"a":)", "}")},
      {nested(100000, "[", "]") + " trailing"},
  };
  onSmallStack([&] {
    for (const auto& c : cases) {
      auto parsed = parseJSON(c.text);
      ASSERT_FALSE(parsed);
      EXPECT_NE(parsed.error().find("nested deeper than 10000"), std::string::npos) << parsed.error();
      EXPECT_FALSE(parseFirstJSON(c.text));
      EXPECT_FALSE(readJSONObjectMembers(R"({"data":)" + c.text + "}"));
    }
  });
}

TEST(JsonParse, RepairsTextAndReportsBadInputInShortAsciiErrors) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // the string read, when it parses
    std::string error;                 // a fragment of the error otherwise
  } cases[] = {
      {"\"caf\xe9\"", "caf\xef\xbf\xbd", ""},                          // Latin-1
      {"\"\xd6\xd0\"", "\xef\xbf\xbd\xef\xbf\xbd", ""},                  // GBK
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", ""},
      {R"("\ud800")", "\xef\xbf\xbd", ""},
      {R"("\udc00x\ud800\u0041")", "\xef\xbf\xbdx\xef\xbf\xbd" "A", ""},
      {"1e400", std::nullopt, "number overflow parsing '1e400'"},
      {"\"a\x01\"", std::nullopt, "invalid control character byte 0x01"},
      {"[1,]", std::nullopt, "syntax error"},
      {"{\"a\" 1}", std::nullopt, "after object key"},
      {"\xff", std::nullopt, "byte 0xff"},
      {"tru", std::nullopt, "syntax error"},
      {"01", std::nullopt, "syntax error"},
  };
  for (const auto& c : cases) {
    auto parsed = parseJSON(c.text);
    if (c.value) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(parsed->get<std::string>(), *c.value) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
      // Bytes of the input are named in hex, as in "byte 0xff", so a message stays plain ASCII
      // whatever was read.
      for (unsigned char ch : parsed.error()) EXPECT_LT(ch, 0x80) << parsed.error();
    }
  }
  // Tiny numbers read as zero rather than fail; big integers stay exact.
  EXPECT_EQ(parseJSON("1e-400")->get<double>(), 0.0);
  EXPECT_EQ(parseJSON("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(parseJSON("1.5e308"));
  // A negative zero reads back as the encoder wrote it.
  EXPECT_EQ(encodeJSON(*parseJSON("-0")), "-0");
  // The sign survives, but the fraction does not: "-0.0" and "-0" are both written as -0.
  EXPECT_EQ(encodeJSON(*parseJSON("-0.0")), "-0");
  // A huge literal is quoted only in part.
  auto huge = parseJSON("9" + std::string(100000, '9') + "e400");
  ASSERT_FALSE(huge);
  EXPECT_LT(huge.error().size(), 200u);
}

TEST(JsonParse, LoneSurrogatesCanBeKeptAndWrittenBackAsTheSameEscape) {
  auto kept = parseJSON(R"({"k":"a\ud800b\uDFFF"})", {.keepLoneSurrogates = true});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(encodeJSON(*kept), R"({"k":"a\ud800b\udfff"})");
  // Repeated names: the last one wins.
  EXPECT_EQ(encodeJSON(*parseJSON(R"({"a":1,"a":{"b":2}})")), R"({"a":{"b":2}})");
}

// What parseJSON and encodeJSON give together, or nullopt when it does not
// parse: what reencodeJSON must give without the tree.
std::optional<std::string> throughTree(std::string_view text, JSONReadOptions options) {
  // The error text is dropped on purpose: reencodeJSON reports a refusal as nullopt, so the two
  // results can be compared directly for bad input as well.
  auto parsed = parseJSON(text, options);
  if (!parsed) return std::nullopt;
  return encodeJSON(*parsed);
}

TEST(JsonReencode, WritesWhatTheTreeWouldWrite) {
  const std::vector<std::string> cases = {
      R"({"b":1,"a":2,"c":{"z":[],"y":{},"x":[{"q":1,"p":2}]}})",
      R"( { "a" : [ 1 , 2 ] , "a" : { "b" : 2 } , "A" : null } )",  // the last of a name wins
      R"({"é":1,"e":2,"z":3,"":4,"\u0000":5})",                       // byte order, escaped names
      R"(["<a href='x'>&amp;</a>","\u2028\u2029","\/","\b\f\n\r\t\"\\","\u00e9\u4e2d","中文"])",
      "[\"caf\xe9\",\"\xd6\xd0\",\"\xed\xa0\x80\",\"\x7f\"]",           // not UTF-8, a surrogate byte
      // Text read as it stands up to a byte it must decode or escape.
      "[\"\xe4\xb8\xad\xe6\x96\x87\xe2\x80\xa8\xe4\xb8\xad\",\"\xe4\xb8\xad\xe2\x80\xa9\",\"\xe4\xb8\xad\xff\xe6\x96\x87\",\"\xf0\x9f\x98\x80<\",\"\xe4\xb8\"]",
      "[\"\xe4\xb8\xad\\n\xe6\x96\x87\",\"\xc3\xa9\xed\xa0\x80\",\"\xf4\x90\x80\x80\",\"\xe0\x80\xaf\",\"\xf0\x8f\xbf\xbf\",\"\xc0\xaf\xc2\",\"\xf0\x9f\x98\"]",
      "[\"\xe4\xb8\xad\x01\"]",  // refused as the tree refuses it
      R"(["\ud83d\ude00","\ud800","\udc00x\ud800\u0041","\uDFFF"])",
      R"([0,-0,-0.0,1.0,1.50,1e2,1E+2,-1e-7,1e21,123456789012345678901234,0.1,1e-400,5e-324])",
      R"([9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775809])",
      R"([true,false,null,"",{},[],[[]],[{}]])",
      R"(["a<b","a>b","a&b","a\\b"])", "[\"~\x7f\"]",
      "\t\r\n 7 \n",
      R"("just a string")",
      R"({"model":"claude-sonnet-4-5","max_tokens":1024,"stream":true,"messages":[{"role":"user","content":[{"type":"text","text":"hi\n<b>"}]}],"temperature":0.7})",
      // Refused: the same as the tree refuses.
      "", "[1,]", R"({"a" 1})", "\"a\x01\"", "01", "1e400", "[1] x", "{\"a\":1", "tru", "\xff", R"("\x")",
      R"({"a":1,})", R"(["\u12"])",
  };
  for (const auto& text : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(text + (keep ? " (surrogates kept)" : ""));
      const JSONReadOptions options{.keepLoneSurrogates = keep};
      EXPECT_EQ(reencodeJSON(text, options), throughTree(text, options));
    }
  }
}

// Random documents of every kind of part, written with odd spacing, repeated
// names and escapes, compared with the tree's writing.
TEST(JsonReencode, RandomDocumentsMatchTheTree) {
  std::mt19937 random(20261216);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> strings = {
      R"("")", R"("a")", R"("b")", R"("B")", R"("aa")", R"("\u0061")", R"("<&>")", R"("<")", R"(">")", R"("&")", R"("\ud800")", R"("\ud83d\ude00")",
      "\"\xe4\xb8\xad\"", "\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\"", "\"\xe4\xb8\xad\xe2\x80\xa8\"", "\"\xe4\xb8\xad\xff\"", "\"\xff\"", R"("\n\"")", R"("\u2028")", "\"\xed\xa0\x80\""};
  const std::vector<std::string> numbers = {"0", "-0", "1", "-1", "2.50", "1e3", "-1.5E-3", "1e-9",
                                            "18446744073709551615", "18446744073709551616", "1e22", "3.14159"};
  const std::vector<std::string> spaces = {"", "", " ", "\n\t", "\r\n  "};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const std::size_t kind = depth > 4 ? pick(4) : pick(6);
    auto sp = [&] { return spaces[pick(spaces.size())]; };
    switch (kind) {
      case 0: return strings[pick(strings.size())];
      case 1: return numbers[pick(numbers.size())];
      case 2: return std::vector<std::string>{"true", "false", "null"}[pick(3)];
      case 3: return "[]";
      case 4: {
        std::string out = "[";
        const std::size_t n = pick(4);
        for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + sp() + value(depth + 1) + sp();
        return out + "]";
      }
      default: {
        std::string out = "{";
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
          out += (i ? "," : "") + sp() + strings[pick(strings.size())] + sp() + ":" + sp() + value(depth + 1);
        }
        return out + sp() + "}";
      }
    }
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string text = value(0);
    for (bool keep : {false, true}) {
      const JSONReadOptions options{.keepLoneSurrogates = keep};
      ASSERT_EQ(reencodeJSON(text, options), throughTree(text, options)) << text;
    }
  }
}

TEST(JsonReencode, RewritesOneMemberOfTheTopLevelObject) {
  std::vector<std::string> asked;
  auto upper = [&](std::string_view value) -> std::optional<std::string> {
    asked.emplace_back(value);
    if (value == R"("keep")") return std::nullopt;
    return R"("NEW")";
  };
  struct Case {
    std::string text;
    std::optional<std::string> written;
    std::vector<std::string> asked;
  } cases[] = {
      {R"({"z":{"m":"in"},"m":"x\u0041","a":1})", R"({"a":1,"m":"NEW","z":{"m":"in"}})", {R"("xA")"}},
      {R"({"m":"first","m":"keep"})", R"({"m":"keep"})", {R"("keep")"}},  // the last of a name
      {R"({"m":{"b":2,"a":1}})", R"({"m":"NEW"})", {R"({"a":1,"b":2})"}},
      {R"({"other":1})", R"({"other":1})", {}},
      {R"([{"m":1}])", R"([{"m":1}])", {}},  // not a top-level object
      {R"({"m":1,)", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The callback appends to one shared list, so it has to be emptied before each case.
    asked.clear();
    EXPECT_EQ(reencodeJSON(c.text, {}, "m", upper), c.written);
    EXPECT_EQ(asked, c.asked);
  }
}

// The deepest text is already compact and has one name per level, so writing it again must give
// back the same bytes.
TEST(JsonReencode, TheDepthLimitHoldsOnASmallStack) {
  const std::string deepest = nested(kMaxJSONDepth, R"({"a":)", "}");
  const std::string deeper = nested(kMaxJSONDepth + 1, "[", "]");
  onSmallStack([&] {
    EXPECT_EQ(reencodeJSON(deepest), deepest);
    EXPECT_EQ(reencodeJSON(deeper), std::nullopt);
  });
}

TEST(JsonParse, ObjectMembersKeepTheirTextUnparsed) {
  auto members = readJSONObjectMembers(R"( {"code" : 1001, "data":{"retry":1e400} ,"message":"m\u00e9"} )");
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].name, "code");
  EXPECT_EQ((*members)[0].value, "1001");
  EXPECT_EQ((*members)[1].value, R"({"retry":1e400})");
  EXPECT_EQ((*members)[2].value, R"("m\u00e9")");
  // A value that is not an object, a trailing comma, text after the object and empty input are all
  // refused; an object without members is not.
  for (const char* bad : {"[1]", R"({"a":1,})", R"({"a":1} x)", ""}) EXPECT_FALSE(readJSONObjectMembers(bad)) << bad;
  auto empty = readJSONObjectMembers(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace qv
