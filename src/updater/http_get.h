// One GET to the vendor's static host (the configuration document or the
// update download): an overall time limit that covers the body, redirects
// followed, proxies and certificates as the program's one client policy
// has them (net/client_policy.h), a header holding CR, LF or NUL never
// sent. The body is handed to the caller piece by piece as it arrives and
// is never gathered here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct HttpGetRequest {
  std::string url;
  std::vector<std::string> headers;     // "Name: value"
  std::chrono::milliseconds timeLimit;  // the whole exchange, body included
  std::stop_token cancel;               // ends the exchange once stop is requested
  long bufferSize = 0;                  // largest body piece; 0 keeps the library's default
  // Ends the exchange when no byte arrives for this long; 0: no such limit.
  std::chrono::milliseconds stallLimit{0};
};

// What the caller does with the answer; either member may be empty.
struct HttpGetSink {
  // Once the final answer's headers are in (redirects already followed):
  // its status and declared body size (-1 when none). false stops the
  // exchange without reading the body.
  std::function<bool(long status, std::int64_t declaredSize)> onAnswer;
  // Each piece of the body, in order; false stops reading.
  std::function<bool(std::string_view piece)> onBody;
};

struct HttpGetOutcome {
  bool answered = false;  // the final answer's headers arrived
  long status = 0;        // its status, when answered
  bool stopped = false;   // a sink member asked to stop
  bool stalled = false;   // ended by the request's stall limit
  // The client's own text when the exchange failed for any other reason
  // (no connection, time limit, broken body, "context canceled").
  std::string error;
};

// Performs the exchange; never throws. Safe to call from several threads.
HttpGetOutcome httpGet(const HttpGetRequest& request, const HttpGetSink& sink);

}  // namespace qv
