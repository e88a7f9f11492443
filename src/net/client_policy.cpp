#include "net/client_policy.h"

#include <mutex>

#include "net/network_proxy.h"
#include "support/strings.h"

namespace qv {

namespace {

std::mutex testTrustMu;
std::string& testTrust() {
  static std::string file;
  return file;
}

}  // namespace

void initHttpLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyClientPolicy(CURL* h, const std::string& url, const ClientPolicy& policy, char* errorBuffer) {
  initHttpLibrary();
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, policy.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Always set, "" for none: an unset option would let libcurl read
  // http_proxy, ALL_PROXY and the like itself, for loopback hosts too.
  curl_easy_setopt(h, CURLOPT_PROXY, proxyForURL(url).libraryOption().c_str());
  // NO_PROXY was applied by the choice above; libcurl must not apply it again.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, policy.connectSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Through an HTTP proxy, the proxy's own CONNECT answer is not the server's.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's store is the library's one bundle file, parsed once per
  // multi handle and shared by its transfers for a day
  // (CURLOPT_CA_CACHE_TIMEOUT); a certificate folder besides it (the
  // library's default on Debian, /etc/ssl/certs, holding the same
  // authorities) would make every connection parse the whole bundle
  // again for itself.
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  {
    // Untouched otherwise: the library's own default is the system's store.
    std::lock_guard lock(testTrustMu);
    if (!testTrust().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, testTrust().c_str());
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  if (errorBuffer != nullptr) errorBuffer[0] = '\0';
}

std::optional<std::string> headerBreakingLine(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (breaksHeaderLine(name) || breaksHeaderLine(value)) return name;
  }
  return std::nullopt;
}

std::string transferErrorText(CURLcode code, const char* errorBuffer) {
  if (errorBuffer != nullptr && errorBuffer[0] != '\0') return trimSpace(std::string(errorBuffer));
  return curl_easy_strerror(code);
}

void trustAuthoritiesForTesting(std::string caFile) {
  std::lock_guard lock(testTrustMu);
  testTrust() = std::move(caFile);
}

}  // namespace qv
