// The window on systems where the program hosts no web view of its own
// (Windows: WebView2's SDK is not among the libraries we build with). The
// page is served by the serve transport on 127.0.0.1 and shown by a browser
// in app mode: a window of its own without the browser's tabs and address
// bar.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shell.h"
#include "support/result.h"

namespace qv {

struct AppWindowRequest {
  std::string url;                  // the page, secret included
  std::filesystem::path profileDir;  // the browser profile of ours (cookies, window place)
  int width = 0;
  int height = 0;
};

// How the page ended up on screen.
enum class AppWindowKind {
  AppMode,     // Edge or Chrome in app mode
  BrowserTab,  // the default browser, a normal tab
};

// Shows the page: Microsoft Edge in app mode (found through the registry's
// App Paths and its known install folders), else Chrome in app mode, else the
// default browser. Fails with the system's text only when nothing could be
// started. Does not wait for the window.
Result<AppWindowKind> openAppWindow(Platform& platform, const AppWindowRequest& request);

// The system's own open-file dialog, owned by no window; the chosen path, or
// "" when cancelled. The first filter is selected. Safe from any thread.
std::string showOpenFileDialog(const std::string& title, const std::string& defaultDirectory,
                               const std::string& defaultFilename, const std::vector<FileFilter>& filters);

// Tells the user that the program could not start (a message box on Windows,
// whose program has no console); the text is "启动失败: " and the error.
void showStartupFailure(const std::string& error);

}  // namespace qv
