// doAPI against a real loopback relay: the envelope and plain-answer rules,
// every error text, and what goes on the wire.
#include <gtest/gtest.h>

#include "relay/records.h"
#include "relay_fixture.h"
#include "testing/small_stack.h"

namespace qv::testing {
namespace {

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  bool withDestination;
  std::string error;  // "" = success
  std::int64_t profileID = 0;
};

class APIExchangeTest : public RelayTest {};

TEST_F(APIExchangeTest, AnswersFollowTheEnvelopeRules) {
  const std::string page = "<html><body><h1>502 Bad Gateway</h1>\n<p>nginx</p></body></html>";
  const std::vector<AnswerCase> cases = {
      {"envelope_code_0_fills_result", 200, R"({"code":0,"message":"ok","data":{"id":7,"email":"x@y"}})", true, "", 7},
      {"envelope_code_200_is_success", 200, R"({"code":200,"data":{"id":8}})", true, "", 8},
      {"envelope_code_1001_gives_message", 200, R"({"code":1001,"message":"余额不足","data":null})", true, "余额不足"},
      {"envelope_401_without_message", 401, R"({"code":401,"message":""})", true, "请求失败 (401)"},
      {"envelope_400_with_code_0_and_message", 400, R"({"code":0,"message":"参数错误"})", true, "参数错误"},
      {"envelope_500_with_data_and_no_message", 500, R"({"code":0,"data":{}})", false, "请求失败 (500)"},
      {"member_names_ignore_letter_case", 200, R"({"Code":1001,"MESSAGE":"大写"})", true, "大写"},
      {"html_502_gives_whole_page", 502, page, true, "请求失败 (HTTP 502): " + page},
      {"plain_object_400_gives_body", 400, R"({"code":0})", true, R"(请求失败 (HTTP 400): {"code":0})"},
      {"plain_object_is_parsed_directly", 200, R"({"id":9,"email":"p@q"})", true, "", 9},
      {"message_without_data_is_an_empty_envelope", 200, R"({"message":"已完成","id":3})", true, "", 0},
      {"data_null_leaves_result_empty", 200, R"({"code":0,"data":null})", true, "", 0},
      {"204_without_destination_succeeds", 204, "", false, ""},
      {"envelope_data_misfit", 200, R"({"code":0,"data":"text"})", true,
       "解析响应数据失败: cannot unmarshal string into value of type object"},
      {"code_of_wrong_type_is_a_plain_answer", 200, R"({"code":"x","id":4})", true, "", 4},
      // Hostile or damaged answers: the message still shows, texts stay
      // valid UTF-8 and bounded, and depth is refused instead of crashing.
      {"odd_number_in_data_keeps_the_message", 200, R"({"code":1001,"message":"rate limited","data":{"retry":1e400}})",
       true, "rate limited"},
      {"latin1_message_becomes_replacement_characters", 200, "{\"code\":1001,\"message\":\"caf\xe9\"}", true,
       "caf\xef\xbf\xbd"},
      {"gbk_error_page_is_quoted_as_valid_utf8", 502, "\xd6\xd0", true, "请求失败 (HTTP 502): \xef\xbf\xbd\xef\xbf\xbd"},
      {"huge_error_page_is_quoted_in_part", 502, std::string(1 << 20, 'x'), true,
       "请求失败 (HTTP 502): " + std::string(4096, 'x') + "…"},
      {"data_nested_140000_levels_is_refused", 200, R"({"code":0,"data":)" + nested(140000, "[", "]") + "}", true,
       "解析响应失败: JSON nested deeper than 10000 levels"},
      {"big_number_in_data_a_record_needs", 200, R"({"code":0,"data":{"id":1e400}})", true,
       "解析响应数据失败: number overflow parsing '1e400'"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    relay.reply("GET", "/case/" + std::to_string(i), c.status, c.body);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    UserProfile profile;
    const std::string path = "/case/" + std::to_string(i);
    Status r = c.withDestination ? client->doAPI("GET", path, std::nullopt, "", &profile)
                                 : client->doAPI("GET", path, std::nullopt, "");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(profile.ID, c.profileID);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(APIExchangeTest, EmptyAnswerWithDestinationIsAParseFailure) {
  relay.reply("DELETE", "/api/v1/keys/1", 204, "");
  UserProfile profile;
  Status r = client->doAPI("DELETE", "/api/v1/keys/1", std::nullopt, "", &profile);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("解析响应失败: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("解析响应失败: ").size());
}

TEST_F(APIExchangeTest, PlainListIsParsedIntoAList) {
  relay.reply("GET", "/api/v1/groups/available", 200, R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])");
  std::vector<GroupInfo> groups;
  ASSERT_TRUE(client->doAPI("GET", "/api/v1/groups/available", std::nullopt, "", &groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].Name, "b");
}

TEST_F(APIExchangeTest, EveryRequestCarriesJSONHeadersAndTheTokenOnlyWhenGiven) {
  relay.reply("GET", "/x", 200, R"({"code":0})");
  relay.reply("POST", "/y", 200, R"({"code":0})");
  ASSERT_TRUE(client->doAPI("GET", "/x", std::nullopt, ""));
  ASSERT_TRUE(client->doAPI("POST", "/y", Json{{"b", "<&>"}, {"a", 1}}, "tok"));
  auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& req : requests) {
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("Accept"), "application/json");
  }
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].body, R"({"a":1,"b":"\u003c\u0026\u003e"})");
}

TEST_F(APIExchangeTest, TrailingSlashesOfAStoredBaseURLAreDroppedPerRequest) {
  useSession({.BaseURL = relay.origin() + "//"});
  EXPECT_EQ(client->GetSession().BaseURL, relay.origin() + "//");  // kept as stored
  relay.reply("GET", "/api/v1/x", 200, R"({"code":0})");
  ASSERT_TRUE(client->doAPI("GET", "/api/v1/x?page=1", std::nullopt, ""));
  EXPECT_EQ(relay.requests().at(0).target, "/api/v1/x?page=1");
}

TEST_F(APIExchangeTest, NoAnswerIsANetworkFailure) {
  relay.stop();
  Status r = client->doAPI("GET", "/x", std::nullopt, "at-secret");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("网络请求失败: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("网络请求失败: ").size());
  EXPECT_EQ(r.error().find("at-secret"), std::string::npos);
}

TEST_F(APIExchangeTest, ABodyThatBreaksOffIsAReadFailure) {
  relay.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"code\":0", 9);
      return false;  // closes the connection before the announced length
    });
  });
  UserProfile profile;
  Status r = client->doAPI("GET", "/short", std::nullopt, "", &profile);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取响应失败: ")) << r.error();
}

TEST_F(APIExchangeTest, ItemsAtTheDepthLimitAreReadOnASmallStack) {
  signInAccount();
  relay.reply("GET", "/api/v1/usage", 200,
              R"({"code":0,"data":{"total":1,"items":)" + nested(kMaxJSONDepth - 2, "[", "]") + "}}");
  onSmallStack([&] {
    auto logs = client->ListUsageLogs(20);
    ASSERT_FALSE(logs);
    EXPECT_NE(logs.error().find("cannot unmarshal array"), std::string::npos) << logs.error();
  });
}

}  // namespace
}  // namespace qv::testing
