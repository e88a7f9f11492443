// The system's random source fills buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/random.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(Random, FillsDistinctBytes) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

}  // namespace
}  // namespace qv
