// Checks shared by the program's loopback servers (the gateway and the serve
// transport). Listening on 127.0.0.1 keeps other machines out, but not web
// pages in the user's own browser: a page can point a name it controls at
// 127.0.0.1 (DNS rebinding) or post to the port blindly. These checks make
// such requests fail.
#pragma once

#include <string_view>

namespace qv {

// True when a Host header names this machine's loopback interface:
// "127.0.0.1", "localhost" or "[::1]", each optionally followed by ":port".
// Letter case is ignored; anything else (including an empty Host) is false.
bool isLoopbackHost(std::string_view host);

// Compares a presented secret with the expected one in time that does not
// depend on where they differ. An empty expected secret never matches.
bool secretsEqual(std::string_view presented, std::string_view expected);

}  // namespace qv
