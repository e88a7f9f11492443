// The ways the program is driven. Each builds App, reaches its operations
// only through the operation table, and returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

// qorvane-assistant call <Operation> ['<JSON array of arguments>']
// Prints the JSON result on standard output and returns 0; on an error prints
// exactly the error text on standard error and returns 1; a wrong operation
// name or malformed arguments return 2 and run nothing.
int runCallTransport(Platform& platform, const std::vector<std::string>& args);

// qorvane-assistant serve [--port N]
// Runs startup (so the gateway runs) and serves the page and the operations
// to a browser on 127.0.0.1 only, guarded by a per-run secret.
int runServeTransport(Platform& platform, const std::vector<std::string>& args);

// qorvane-assistant (no arguments): the native window with the web view.
int runWindowTransport(Platform& platform);

}  // namespace qv
