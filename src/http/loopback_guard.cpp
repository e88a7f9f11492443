#include "http/loopback_guard.h"

#include <string>

#include "support/strings.h"

namespace qv {

bool isLoopbackHost(std::string_view host) {
  std::string name = toLowerASCII(host);
  // Strip ":port" (digits only); an IPv6 literal keeps its brackets.
  if (auto colon = name.rfind(':'); colon != std::string::npos && name.find(']', colon) == std::string::npos) {
    const std::string port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    name.resize(colon);
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool secretsEqual(std::string_view presented, std::string_view expected) {
  if (expected.empty()) return false;
  unsigned char diff = presented.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    diff |= static_cast<unsigned char>(presented[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return diff == 0;
}

}  // namespace qv
