// Which proxy, if any, an outgoing request takes. In this order:
//   1. a loopback host (localhost, 127.0.0.0/8, ::1) never takes a proxy;
//   2. the usual environment variables (HTTPS_PROXY, HTTP_PROXY, ALL_PROXY,
//      NO_PROXY, in either letter case), when any of them is set: the
//      scheme's variable, else ALL_PROXY, unless NO_PROXY names the host;
//   3. else the user's system proxy setting (Windows: WinHTTP's view of the
//      user's Internet settings): a fixed proxy for the URL's scheme, unless
//      the host is on its bypass list. A PAC script is not evaluated; its
//      address is kept so that the diagnostic report can say so;
//   4. else no proxy.
// Every request the program sends takes its proxy from here, set on the HTTP
// library explicitly (net/client_policy.h), so the library never picks one
// from the environment on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/system_proxy.h"

namespace qv {

class Platform;

struct ProxyChoice {
  enum class Source { Direct, Environment, System };
  Source source = Source::Direct;
  // The proxy as a URL for the HTTP library ("http://host:port",
  // "socks4a://host:port", or an environment variable's value as written);
  // empty when none is taken.
  std::string proxyURL;
  // "host:port" of the proxy taken, for the diagnostic report (no user name
  // or password); empty when none is taken.
  std::string shown;
  // The system's PAC script address, when one is set (not evaluated).
  std::string pacURL;

  // The value for the HTTP library's proxy option: the proxy URL, or ""
  // for no proxy at all.
  const std::string& libraryOption() const { return proxyURL; }
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The choice for `url` from the environment and the given system setting.
ProxyChoice chooseProxy(const std::string& url, const EnvLookup& env, const SystemProxySettings& system);

// The choice for `url` on this machine: the environment and the system
// proxy setting, both read through the platform in use for requests.
ProxyChoice proxyForURL(const std::string& url);

// Puts `platform` in use for every request's proxy choice, in place of the
// machine's, until it ends (tests: a system proxy setting of their own). Its
// setting is read for each request. `platform` must outlive it.
class UseProxyPlatform {
 public:
  explicit UseProxyPlatform(const Platform& platform);
  ~UseProxyPlatform();
  UseProxyPlatform(const UseProxyPlatform&) = delete;
  UseProxyPlatform& operator=(const UseProxyPlatform&) = delete;

 private:
  const Platform* before_;
};

// One line for the diagnostic report: which proxy a request to `url` takes,
// host and port only, and whether a PAC script is set.
std::string describeProxyChoice(const ProxyChoice& choice);

}  // namespace qv
