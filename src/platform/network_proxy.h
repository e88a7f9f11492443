// Which proxy, if any, an outgoing request takes. In this order:
//   1. a loopback host (localhost, 127.0.0.0/8, ::1) never takes a proxy;
//   2. the usual environment variables (HTTPS_PROXY, HTTP_PROXY, ALL_PROXY,
//      NO_PROXY, in either letter case), when any of them is set, are left
//      to the HTTP library, which reads them itself;
//   3. else the user's system proxy setting (Windows: WinHTTP's view of the
//      user's Internet settings): a fixed proxy for the URL's scheme, unless
//      the host is on its bypass list. A PAC script is not evaluated; its
//      address is kept so that the diagnostic report can say so;
//   4. else no proxy.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

// The user's system proxy setting as the system states it.
struct SystemProxySettings {
  // The fixed proxy, in the form of Windows' setting: "host:port" for every
  // scheme, or "http=host:port;https=host:port;socks=host:port". Empty: none
  // (or the fixed proxy is switched off).
  std::string server;
  // Hosts that go direct: entries separated by ";" (or blanks), "*" as a
  // wildcard, "<local>" for host names without a dot.
  std::string bypass;
  // The address of an automatic configuration (PAC) script; empty: none.
  std::string pacURL;
};

// The setting of the user running the program; empty on systems without
// one (POSIX). Reads the system each time, so a change applies to the next
// request. Safe from several threads.
SystemProxySettings systemProxySettings();

struct ProxyChoice {
  enum class Source { Direct, Environment, System };
  Source source = Source::Direct;
  // The proxy as a URL for the HTTP library ("http://host:port",
  // "socks4a://host:port"); empty for Direct and Environment.
  std::string proxyURL;
  // "host:port" of the proxy taken, for the diagnostic report (no user name
  // or password); empty when none is taken.
  std::string shown;
  // The system's PAC script address, when one is set (not evaluated).
  std::string pacURL;

  // The value for the HTTP library's proxy option: nullopt leaves the
  // library to the environment variables; "" means no proxy at all.
  std::optional<std::string> libraryOption() const;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The choice for `url` from the environment and the given system setting.
ProxyChoice chooseProxy(const std::string& url, const EnvLookup& env, const SystemProxySettings& system);

// The choice for `url` on this machine: the process environment and
// systemProxySettings().
ProxyChoice proxyForURL(const std::string& url);

// One line for the diagnostic report: which proxy a request to `url` takes,
// host and port only, and whether a PAC script is set.
std::string describeProxyChoice(const ProxyChoice& choice);

}  // namespace qv
