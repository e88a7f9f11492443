// The local time as the system breaks it down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local_time.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(LocalTime, BreaksDownTheCurrentTime) {
  const std::tm t = localTime(std::time(nullptr));
  EXPECT_GE(t.tm_year + 1900, 2024);
  EXPECT_GE(t.tm_mon, 0);
  EXPECT_LE(t.tm_mon, 11);
}

}  // namespace
}  // namespace qv
