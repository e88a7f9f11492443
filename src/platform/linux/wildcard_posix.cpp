/*
 * Matches whole names with fnmatch; with no flags, * also matches slashes and leading dots.
 */
#include <fnmatch.h>

#include "platform/wildcard.h"

namespace qv {

bool matchFileName(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace qv
