// The one set of rules for every request the program sends: the relay
// exchanges, the connection test's stream probe, the downloads and the
// gateway's transfers to the relay all set up their libcurl handles here.
//
// Every request: http and https only (after redirects too); the proxy of
// net/network_proxy.h set explicitly, so libcurl never picks one from the
// environment on its own and never takes one for a loopback host; a limit
// on making the connection; no signals; a proxy's own CONNECT answer kept
// out of the answer's headers; certificates verified against the system's
// store; an error buffer for the transfer's readable error. The real
// differences between the requests are the named options of ClientPolicy.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct ClientPolicy {
  // Downloads follow redirects (at most 10). A request that changes
  // something never does: the relay client follows its own redirects by
  // hand, by rules of its own.
  bool followRedirects = false;
  // Time to make the connection, TLS included.
  long connectSeconds = 30;
};

// Initialises the HTTP library, once per process. The functions below call
// it; code that uses libcurl in other ways calls it first. Safe from
// several threads.
void initHttpLibrary();

// Sets on `handle` the rules every request to `url` follows, as above.
// `errorBuffer` (CURL_ERROR_SIZE bytes, or null) receives the transfer's
// readable error. May be set again on a reused handle for the next URL.
void applyClientPolicy(CURL* handle, const std::string& url, const ClientPolicy& policy, char* errorBuffer);

// The name of the first header whose name or value holds CR, LF or NUL:
// such a request is never sent, since a line break would let a value start
// headers of its own. nullopt when every header is sound.
std::optional<std::string> headerBreakingLine(const std::vector<std::pair<std::string, std::string>>& headers);

// The transfer's error as text: what the error buffer holds, else the
// library's text for the code.
std::string transferErrorText(CURLcode code, const char* errorBuffer);

// For tests and benchmarks only: requests trust the certificate
// authorities in `caFile` (PEM) instead of the system's store, so that a
// relay stand-in on loopback with a certificate from a throw-away authority
// can be reached over TLS. The shipped program never calls it. Set once,
// before any request runs.
void trustAuthoritiesForTesting(std::string caFile);

}  // namespace qv
