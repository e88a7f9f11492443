// One small streamed request, timed: how long the connection took, when the
// first byte and the first piece of answer text arrived, and the whole.
// Used by the connection test, which sends exactly what a configured tool
// would send. Redirects are never followed (the key goes to the one address
// given); proxies and certificates follow the program's one client policy
// (net/client_policy.h), as for every other request.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/exchange_outcome.h"

namespace qv {

struct StreamProbeRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent as POST
  std::chrono::milliseconds limit{20000};
};


// Sends the request and reads the answer to its end (or the limit). A header
// that holds CR, LF or NUL is never sent (ExchangeOutcome::Failure::Other).
ExchangeOutcome sendStreamProbe(const StreamProbeRequest& request);

// Whether one server-sent-events data line carries answer text, in any of
// the three wire formats (Anthropic Messages, OpenAI Responses, OpenAI Chat
// Completions).
bool eventCarriesText(std::string_view data);

}  // namespace qv
