// Cherry Studio's order keys against the outputs of the fractional-indexing
// rules it uses (`generateKeyBetween`): the same keys, and no key where the
// rules refuse one.
#include <gtest/gtest.h>

#include "configurator/writers/order_keys.h"

namespace qv {
namespace {

TEST(OrderKeysTest, KeysBetweenFollowTheRules) {
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> before, after, expected;  // expected nullopt: refused
  } cases[] = {
      {none, none, "a0"},
      {none, "a0", "Zz"},
      {none, "b00", "az"},
      {none, "Y00", "Xzzz"},
      {none, "a0V", "a0"},
      {none, "b999", "b99"},
      {none, "A000000000000000000000000001", "A000000000000000000000000000V"},
      {none, "A00000000000000000000000000", none},
      {"a0", none, "a1"},
      {"bzz", none, "c000"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzy", none, "zzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzz", none, "zzzzzzzzzzzzzzzzzzzzzzzzzzzV"},
      {"a0", "a1", "a0V"},
      {"a1", "a2", "a1V"},
      {"a0V", "a1", "a0l"},
      {"Zz", "a0", "ZzV"},
      {"Zz", "a1", "a0"},
      {"a0", "a0V", "a0G"},
      {"a0", "a0G", "a08"},
      {"b125", "b129", "b127"},
      {"a0", "a1V", "a1"},
      {"Zz", "a01", "a0"},
      {"a00", none, none},
      {"a00", "a1", none},
      {"0", "1", none},
      {"a1", "a0", none},
      {none, "00", none},
      {none, "!00", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("null") + " .. " + c.after.value_or("null"));
    EXPECT_EQ(orderKeyBetween(c.before, c.after), c.expected);
    if (c.expected) {
      EXPECT_TRUE(validOrderKey(*c.expected));
    }
  }
}

TEST(OrderKeysTest, Validity) {
  for (const char* key : {"a0", "Zz", "a0V", "b00", "A000000000000000000000000000V", "zzzzzzzzzzzzzzzzzzzzzzzzzzz"})
    EXPECT_TRUE(validOrderKey(key)) << key;
  for (const char* key : {"", "00", "!00", "a000", "a010", "a", "b2", "a0!", "A00000000000000000000000000", "a00"})
    EXPECT_FALSE(validOrderKey(key)) << key;
}

TEST(OrderKeysTest, FirstKeysOfAList) {
  const auto keys = firstOrderKeys(64);
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_EQ(keys[0], "a0");
  EXPECT_EQ(keys[9], "a9");
  EXPECT_EQ(keys[10], "aA");
  EXPECT_EQ(keys[61], "az");
  EXPECT_EQ(keys[62], "b00");
  EXPECT_EQ(keys[63], "b01");
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
}

}  // namespace
}  // namespace qv
