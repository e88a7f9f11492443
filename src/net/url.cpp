#include "net/url.h"

#include <curl/curl.h>

#include <memory>

#include "support/strings.h"

namespace qv {

namespace {

struct CurlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// One part of a parsed URL; "" when the URL has none.
std::string urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return "";
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return raw;
}

}  // namespace

Result<TargetURL> parseTargetURL(const std::string& url) {
  std::unique_ptr<CURLU, CurlURLDeleter> parsed(curl_url());
  if (!parsed) return fail("out of memory");
  // Paths are forwarded as written, and any scheme is accepted here: the
  // forwarding itself reports a scheme it cannot speak.
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  TargetURL target;
  target.scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  target.host = urlPart(parsed.get(), CURLUPART_HOST);
  if (auto port = urlPart(parsed.get(), CURLUPART_PORT); !port.empty()) target.host += ":" + port;
  target.path = urlPart(parsed.get(), CURLUPART_PATH);
  return target;
}

std::string urlOrigin(const std::string& url) {
  std::unique_ptr<CURLU, CurlURLDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK || raw == nullptr) return {};
  std::unique_ptr<char, CurlStringDeleter> port(raw);
  const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  const std::string host = urlPart(parsed.get(), CURLUPART_HOST);
  if (scheme.empty() || host.empty()) return {};
  return toLowerASCII(scheme) + "://" + toLowerASCII(host) + ":" + port.get();
}

std::string urlHost(std::string_view url) {
  if (auto sep = url.find("://"); sep != std::string_view::npos) url.remove_prefix(sep + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  std::string host;
  if (url.starts_with('[')) {
    auto close = url.find(']');
    host = std::string(url.substr(1, close == std::string_view::npos ? url.npos : close - 1));
  } else {
    host = std::string(url.substr(0, url.find(':')));
  }
  host = toLowerASCII(host);
  while (host.ends_with('.')) host.pop_back();
  return host;
}

bool isLoopbackName(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted address.
  if (!host.starts_with("127.")) return false;
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string normalizeBaseURL(std::string_view raw) {
  std::string base = trimRight(trimSpace(raw), "/");
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base;
}

std::string singleJoiningSlash(std::string_view a, std::string_view b) {
  const bool aslash = a.ends_with('/');
  const bool bslash = b.starts_with('/');
  std::string joined(a);
  if (aslash && bslash) joined.append(b.substr(1));
  else if (!aslash && !bslash) joined.append("/").append(b);
  else joined.append(b);
  return joined;
}

std::string outgoingURL(const TargetURL& target, std::string_view requestTarget) {
  const auto q = requestTarget.find('?');
  const auto path = requestTarget.substr(0, q);
  const auto query = q == std::string_view::npos ? std::string_view() : requestTarget.substr(q + 1);
  std::string url = target.scheme + "://" + target.host + singleJoiningSlash(target.path, path);
  if (!query.empty()) url.append("?").append(query);
  return url;
}

}  // namespace qv
