/*
 * Converts a time to local calendar fields, or all zeros on failure.
 */
#include "platform/local_time.h"

namespace qv {

std::tm localTime(std::time_t when) {
  std::tm local{};
  if (::localtime_s(&local, &when) != 0) return std::tm{};
  return local;
}

}  // namespace qv
