// Where a request goes: the relay origin taken from the configured target
// base URL, joined with the path and query that Claude Desktop asked for.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace qv {

struct TargetURL {
  std::string scheme;  // "http", "https", ... as written (lower case)
  std::string host;    // host name or [IPv6], with ":port" when one was given
  std::string path;    // escaped path, "/" when the URL has none
};

// Splits the configured target base URL. The error is the URL parser's own
// text. User information, query and fragment are not kept.
Result<TargetURL> parseTargetURL(const std::string& url);

// Joins two URL paths with exactly one slash between them.
std::string singleJoiningSlash(std::string_view a, std::string_view b);

// scheme://host + singleJoiningSlash(target path, request path) + the
// request's own query. `requestTarget` is the path and query as the client
// sent them (still escaped).
std::string outgoingURL(const TargetURL& target, std::string_view requestTarget);

}  // namespace qv
