// The ways the program is driven. Each builds App, reaches its operations
// only through the operation table, and returns the process exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shell.h"

namespace qv {

// qorvane-assistant call <Operation> ['<JSON array of arguments>']
// Prints the JSON result on standard output and returns 0; on an error prints
// exactly the error text on standard error and returns 1; a wrong operation
// name or malformed arguments return 2 and run nothing.
int runCallTransport(Platform& platform, const std::vector<std::string>& args);

// qorvane-assistant serve [--port N]
// Runs startup (which starts the background gateway when Claude Desktop is
// configured and none answers) and serves the page and the operations
// to a browser on 127.0.0.1 only, guarded by a per-run secret.
int runServeTransport(Platform& platform, const std::vector<std::string>& args);

// What a window that shows the served page adds to the serve transport.
struct ServeHost {
  // Called once, when the server listens, with the page's URL (secret
  // included), instead of printing it.
  std::function<void(const std::string& url)> listening;
  // Called instead of printing "启动失败: <error>" when the server cannot start.
  std::function<void(const std::string& error)> startFailed;
  // Called whenever the number of open event streams (pages) changes.
  std::function<void(int openPages)> pagesChanged;
  // The open-file dialog; without it the dialog answers "".
  std::function<std::string(const std::string& title, const std::string& defaultDirectory,
                            const std::string& defaultFilename, const std::vector<FileFilter>& filters)>
      openFileDialog;
};
int runServeTransport(Platform& platform, const std::vector<std::string>& args, const ServeHost& host);

// qorvane-assistant gateway
// Runs only the Claude Desktop gateway, until the process is ended; exactly
// one per user. Loads no window code.
int runGatewayTransport(Platform& platform);

// qorvane-assistant (no arguments): the native window with the web view.
// With `startMark` (the start-up benchmark, test twin only) the window prints
// "start-mark <nanoseconds since the epoch>" on standard output once the
// page's tools screen has painted, and closes.
int runWindowTransport(Platform& platform, bool startMark = false);

}  // namespace qv
