// The program's URL helpers, all on libcurl's URL parser: the parts of a
// URL, its origin, the relay base URL's one normal form, and where the
// gateway sends a request (the configured target joined with the path and
// query that Claude Desktop asked for).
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

// "scheme://host:port" of a URL, scheme and host lower-cased, the port
// always written (the scheme's default when the URL has none); empty when
// the URL cannot be parsed.
std::string urlOrigin(const std::string& url);

// The host of a URL, lower-cased, an IPv6 address without its brackets and
// without trailing dots; a URL without "scheme://" is read as http. Never
// fails: a text that is no URL gives what stands where the host would.
std::string urlHost(std::string_view url);

// Whether a host (as urlHost gives it) is this machine's loopback:
// "localhost" and names under it, 127.0.0.0/8, ::1.
bool isLoopbackName(const std::string& host);

// The relay's base URL in its one normal form: trimmed, every trailing "/"
// removed, then one final "/v1" (exact letter case) removed. The origin
// given to Anthropic-style tools, the gateway and Cherry Studio.
std::string normalizeBaseURL(std::string_view raw);

// Joins two URL paths with exactly one slash between them.
std::string singleJoiningSlash(std::string_view a, std::string_view b);

// scheme://host + singleJoiningSlash(target path, request path) + the
// request's own query. `requestTarget` is the path and query as the client
// sent them (still escaped).
std::string outgoingURL(const TargetURL& target, std::string_view requestTarget);

}  // namespace qv
