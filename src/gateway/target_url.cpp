/*
 * Lets libcurl's URL parser split the configured base URL, then builds each outgoing address from
 * those parts by plain string joining. The joining validates nothing, so it relies on a TargetURL
 * that parsed successfully. No state is kept between calls.
 */
#include "gateway/target_url.h"

#include <curl/curl.h>

#include <memory>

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
  // A failed lookup and an absent part both come back as "", so callers cannot tell them apart.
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
  // A URL without a scheme fails here, because no flag lets libcurl guess one.
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  TargetURL target;
  target.scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  target.host = urlPart(parsed.get(), CURLUPART_HOST);
  // Only a port written in the URL appears; the scheme's default is not filled in.
  if (auto port = urlPart(parsed.get(), CURLUPART_PORT); !port.empty()) target.host += ":" + port;
  target.path = urlPart(parsed.get(), CURLUPART_PATH);
  return target;
}

std::string singleJoiningSlash(std::string_view a, std::string_view b) {
  const bool aslash = a.ends_with('/');
  const bool bslash = b.starts_with('/');
  std::string joined(a);
  // Drops one slash only: "/api/" and "//v1" give "/api//v1".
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
  // A bare trailing "?" is dropped: "/v1?" goes out as "/v1".
  if (!query.empty()) url.append("?").append(query);
  return url;
}

}  // namespace qv
