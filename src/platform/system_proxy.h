// The user's system proxy setting, as the operating system states it
// (Windows: WinHTTP's view of the user's Internet settings). Which proxy a
// request takes is decided in net/network_proxy.h.
#pragma once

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

}  // namespace qv
