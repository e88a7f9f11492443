// The relay's records as the page receives them: keys in order, null for
// absent "or null" members, and the keys that are left out.
#include <gtest/gtest.h>

#include "relay/records.h"

namespace qv {
namespace {

// Reads relay JSON into a record and writes it out again, so that one string shows which members
// the page gets, in which order and with which empty form. The value starts out
// default-constructed, so members missing from the input come out with the record's defaults. Most
// tests compare the full text, and adding or moving a member in a record therefore changes their
// expectations. The last table test looks at single members instead, across several record types.
template <class T>
std::string roundTrip(std::string_view relayJSON) {
  T value;
  auto r = decode(relayJSON, value);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns a string. After a failed read the half-filled value is still encoded.
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return encode(value);
}

TEST(RelayRecordsTest, KeyItemWritesNullsAndLeavesOutAnAbsentGroup) {
  // The unknown member "extra" is ignored. A missing group_id or expires_at is written as null,
  // while a missing group disappears altogether.
  EXPECT_EQ(roundTrip<APIKeyItem>(R"({"id":1,"key":"sk-1","extra":true})"),
            R"({"id":1,"name":"","key":"sk-1","status":"","group_id":null,"quota":0,"quota_used":0,)"
            R"("expires_at":null})");
  // A group_id of 0 that the relay sent stays 0 and does not turn into null. Likewise, a group
  // object whose only member is id 0 counts as present and is written in full.
  EXPECT_EQ(roundTrip<APIKeyItem>(R"({"id":1,"group_id":0,"expires_at":"2025-01-01","group":{"id":0}})"),
            R"({"id":1,"name":"","key":"","status":"","group_id":0,"quota":0,"quota_used":0,)"
            R"("expires_at":"2025-01-01","group":{"id":0,"name":"","platform":"","rate_multiplier":0,"description":""}})");
}

TEST(RelayRecordsTest, UsageLogLeavesOutAbsentIdsButWritesPresentZeros) {
  EXPECT_EQ(roundTrip<UsageLogItem>(R"({"id":1,"stream":true})"),
            R"({"id":1,"model":"","input_tokens":0,"output_tokens":0,"cache_creation_tokens":0,)"
            R"("cache_read_tokens":0,"total_tokens":0,"cost":0,"actual_cost":null,"duration_ms":null,)"
            R"("first_token_ms":null,"stream":true,"created_at":""})");
  EXPECT_EQ(roundTrip<UsageLogItem>(R"({"id":1,"api_key_id":0,"group_id":5,"duration_ms":0,"first_token_ms":0})"),
            R"({"id":1,"api_key_id":0,"group_id":5,"model":"","input_tokens":0,"output_tokens":0,)"
            R"("cache_creation_tokens":0,"cache_read_tokens":0,"total_tokens":0,"cost":0,"actual_cost":null,)"
            R"("duration_ms":0,"first_token_ms":0,"stream":false,"created_at":""})");
}

TEST(RelayRecordsTest, RedeemLeavesOutAnAbsentNewBalance) {
  // Leaving new_balance out tells the page that no balance was reported; a balance of 0 is a real
  // value and is written.
  EXPECT_EQ(roundTrip<RedeemResult>(R"({"value":5})"), R"({"message":"","type":"","value":5})");
  EXPECT_EQ(roundTrip<RedeemResult>(R"({"value":5,"new_balance":0})"),
            R"({"message":"","type":"","value":5,"new_balance":0})");
}

TEST(RelayRecordsTest, PlazaModelLeavesOutEmptyPeakMembers) {
  // In this record the peak members are dropped even when the relay sent them as false or 0,
  // unlike the ids of a usage log. Missing prices are written as null.
  EXPECT_EQ(roundTrip<PlazaModel>(R"({"name":"m","peak_rate_enabled":false,"peak_rate_multiplier":0,)"
                                  R"("pricing":{"input_price":3,"intervals":[{"min_tokens":0,"max_tokens":null}]}})"),
            R"({"name":"m","platform":"","pricing":{"billing_mode":"","input_price":3,"output_price":null,)"
            R"("cache_write_price":null,"cache_write_1h_price":null,"cache_read_price":null,)"
            R"("image_input_price":null,"image_output_price":null,"per_request_price":null,"intervals":[)"
            R"({"min_tokens":0,"max_tokens":null,"tier_label":"","input_price":null,"output_price":null,)"
            R"("cache_write_price":null,"cache_read_price":null,"per_request_price":null}]},"official_pricing":null})");
  // The two price members differ when absent: a missing pricing becomes a full object with null
  // prices and an empty interval list, while a missing official_pricing, as in the first case, is
  // null. When present, official_pricing writes fewer members than pricing does.
  EXPECT_EQ(roundTrip<PlazaModel>(R"({"name":"m","type":"chat","peak_rate_enabled":true,"peak_start":"09:00",)"
                                  R"("peak_end":"18:00","peak_rate_multiplier":1.5,"official_pricing":{"input_price":0}})"),
            R"({"name":"m","platform":"","type":"chat","peak_rate_enabled":true,"peak_start":"09:00",)"
            R"("peak_end":"18:00","peak_rate_multiplier":1.5,"pricing":{"billing_mode":"","input_price":null,)"
            R"("output_price":null,"cache_write_price":null,"cache_write_1h_price":null,"cache_read_price":null,)"
            R"("image_input_price":null,"image_output_price":null,"per_request_price":null,"intervals":[]},)"
            R"("official_pricing":{"input_price":0,"output_price":null,"cache_write_price":null,)"
            R"("cache_read_price":null,"intervals":[]}})");
}

TEST(RelayRecordsTest, PlazaGroupLeavesOutOnlyAnAbsentUserMultiplier) {
  // The expected text is split where user_rate_multiplier belongs, so the second check can insert
  // just that member. The peak members are written here even when empty, in contrast to
  // PlazaModel.
  const std::string rest =
      R"("peak_rate_enabled":false,"peak_start":"","peak_end":"","peak_rate_multiplier":null,"is_exclusive":false,)"
      R"("image_rate_independent":false,"image_rate_multiplier":0,"video_rate_independent":false,)"
      R"("video_rate_multiplier":0,"long_context_pricing_enabled":false,"models":[]})";
  const std::string head = R"({"id":2,"name":"","description":"","platform":"","subscription_type":"",)"
                           R"("rate_multiplier":1,)";
  EXPECT_EQ(roundTrip<PlazaGroup>(R"({"id":2,"rate_multiplier":1})"), head + rest);
  EXPECT_EQ(roundTrip<PlazaGroup>(R"({"id":2,"rate_multiplier":1,"user_rate_multiplier":0})"),
            head + R"("user_rate_multiplier":0,)" + rest);
}

TEST(RelayRecordsTest, SignInRecordsKeepTheirKeys) {
  // The mixed spelling of the keys is part of the contract: isValid and planName stay as they are
  // beside the lower-case names.
  EXPECT_EQ(roundTrip<KeyUsageSummary>(R"({"isValid":true,"planName":"Pro","remaining":1.25})"),
            R"({"mode":"","isValid":true,"status":"","planName":"Pro","remaining":1.25,"unit":""})");
  // The nested user is written with its full set of members, and its missing balance is null and
  // not 0.
  EXPECT_EQ(roundTrip<AuthResult>(R"({"access_token":"a","user":{"email":"e"}})"),
            R"({"access_token":"a","refresh_token":"","expires_in":0,"token_type":"",)"
            R"("user":{"id":0,"email":"e","username":"","balance":null,"status":""}})");
}

// Members whose absence the page reads differently from 0: each is null to
// the page when the relay leaves it out, and a number (0 included) when the
// relay sends one.
TEST(RelayRecordsTest, AbsentStaysAbsentWherePageRulesTellItFromZero) {
  struct Case {
    const char* member;
    // The roundTrip instances share this signature whatever their record type, so one loop can
    // cover different records.
    std::string (*encodeFrom)(std::string_view);
  };
  const Case cases[] = {
      {"actual_cost", roundTrip<UsageLogItem>},
      {"rate_multiplier", roundTrip<PlazaGroup>},
      {"peak_rate_multiplier", roundTrip<PlazaGroup>},
      {"balance", roundTrip<UserProfile>},
      {"remaining", roundTrip<KeyUsageSummary>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // The opening quote matters: without it, a search for rate_multiplier would also match inside
    // peak_rate_multiplier or user_rate_multiplier.
    const std::string key = std::string("\"") + c.member + "\":";
    const std::string absent = c.encodeFrom("{}");
    EXPECT_NE(absent.find(key + "null"), std::string::npos) << absent;
    // With "balance" as the member the input is {"balance":0}. The output must then hold
    // "balance":0, which a null would not match.
    const std::string zero = c.encodeFrom("{" + key + "0}");
    EXPECT_NE(zero.find(key + "0"), std::string::npos) << zero;
    const std::string some = c.encodeFrom("{" + key + "0.25}");
    EXPECT_NE(some.find(key + "0.25"), std::string::npos) << some;
    // A null from the relay is no value either.
    EXPECT_EQ(c.encodeFrom("{" + key + "null}"), absent);
  }
  // The user's own multiplier is left out when absent, as before.
  EXPECT_EQ(roundTrip<PlazaGroup>("{}").find("user_rate_multiplier"), std::string::npos);
}

}  // namespace
}  // namespace qv
