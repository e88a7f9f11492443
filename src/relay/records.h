// PLACEHOLDER records of the relay's answers; filled in with the relay client.
#pragma once

#include <tuple>

#include "support/json.h"

namespace qv {
#define QV_PLACEHOLDER_RECORD(T) \
  struct T {                     \
    static constexpr auto jsonFields() { return std::tuple{}; } \
  };
QV_PLACEHOLDER_RECORD(AuthResult)
QV_PLACEHOLDER_RECORD(KeyUsageSummary)
QV_PLACEHOLDER_RECORD(UserProfile)
QV_PLACEHOLDER_RECORD(APIKeyItem)
QV_PLACEHOLDER_RECORD(UsageLogItem)
QV_PLACEHOLDER_RECORD(UsageQuery)
QV_PLACEHOLDER_RECORD(UsageQueryResult)
QV_PLACEHOLDER_RECORD(GroupInfo)
QV_PLACEHOLDER_RECORD(ModelPlazaData)
QV_PLACEHOLDER_RECORD(RedeemResult)
#undef QV_PLACEHOLDER_RECORD
}  // namespace qv
