/*
 * Converts with the reentrant localtime_r; a failed conversion gives an all-zero tm.
 */
#include "platform/local_time.h"

namespace qv {

std::tm localTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::tm{};
  return local;
}

}  // namespace qv
