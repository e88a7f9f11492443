#include <gtest/gtest.h>

#include "support/json.h"

namespace qv {
namespace {

struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  static constexpr auto jsonFields() {
    return std::tuple{field("name", &Inner::Name), field("count", &Inner::Count, Omit::Empty)};
  }
};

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

TEST(JsonEncode, RecordsKeepDeclaredOrderAndMapsSortByBytes) {
  Outer o;
  o.Zeta = "z";
  o.Items = {{"a", 0}, {"b", 2}};
  o.Extra = {{"b", "2"}, {"B", "1"}, {"a", "3"}};
  EXPECT_EQ(encode(o),
            R"({"zeta":"z","flag":false,"ratio":0,"items":[{"name":"a"},{"name":"b","count":2}],)"
            R"("maybe":null,"extra":{"B":"1","a":"3","b":"2"}})");
}

TEST(JsonEncode, IndentsTwoSpacesLikeTheFilesExpect) {
  Json doc = {{"b", Json::array()}, {"a", {{"x", 1}}}, {"c", Json::object()}};
  EXPECT_EQ(encodeJSON(doc, {.indent = 2}), "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": [],\n  \"c\": {}\n}");
}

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
  EXPECT_EQ(encodeJSON(Json("<>"), {.escapeHTML = false}), "\"<>\"");
}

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

TEST(JsonDecode, MatchesNamesWithoutCaseAndPrefersExact) {
  Outer o;
  ASSERT_TRUE(decode(R"({"ZETA":"upper","zeta":"exact","FLAG":true,"Items":[{"NAME":"n","count":3}],"unknown":1})", o));
  EXPECT_EQ(o.Zeta, "exact");
  EXPECT_TRUE(o.Flag);
  ASSERT_EQ(o.Items.size(), 1u);
  EXPECT_EQ(o.Items[0].Name, "n");
  EXPECT_EQ(o.Items[0].Count, 3);
}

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
    EXPECT_EQ(r.error().find("json.exception"), std::string::npos);
  }
}

TEST(JsonDecode, LargeIntegersStayExact) {
  Inner i;
  ASSERT_TRUE(decode(R"({"count":9007199254740993})", i));
  EXPECT_EQ(i.Count, 9007199254740993LL);
}

TEST(JsonParse, FirstValueIgnoresWhatFollows) {
  auto j = parseFirstJSON(R"({"data":[{"id":"a"}]} trailing garbage)");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["data"][0]["id"], "a");
  EXPECT_FALSE(parseFirstJSON("   "));
  EXPECT_FALSE(parseJSON(R"({"a":1} {"b":2})"));
}

}  // namespace
}  // namespace qv
