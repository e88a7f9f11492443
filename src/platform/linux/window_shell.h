// The native window on Linux: a GTK 3 window holding one WebKitGTK web view
// that shows the page from the executable's own files and carries the page's
// calls and the program's events over the web view's message channel.
//
// The shell knows nothing of the operations: the host hands it the page
// files, the start-up hook and one function that runs a call. Kept free of
// GTK types so that code which only starts the window needs no WebKit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/shell.h"
#include "support/result.h"

namespace qv {

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  // Shown behind the page before it paints; fully opaque.
  std::uint8_t backgroundRed = 255;
  std::uint8_t backgroundGreen = 255;
  std::uint8_t backgroundBlue = 255;
  bool contextMenu = true;
};

// One file of the page: its bytes and its MIME type, both living for the
// whole process (the page is stored in the executable).
struct PageFile {
  std::string_view bytes;
  std::string_view mimeType;
};

// What a call from the page came to: `ok` with `value` the result as encoded
// JSON, or not ok with `value` the error text exactly as the user sees it.
struct CallAnswer {
  bool ok = false;
  std::string value;
};

struct WindowHost {
  // The page file at a path such as "/index.html" or "/assets/app.js";
  // nullopt when there is none. Called on the main loop.
  std::function<std::optional<PageFile>(std::string_view path)> pageFile;
  // Called once on the main loop, when the window and the web view exist and
  // before the page starts loading. The shell stays valid until the process
  // ends; its methods are safe from any thread.
  std::function<void(Shell& shell)> startup;
  // Runs one call from the page: an operation name and the JSON array of its
  // arguments. Called on a background thread of its own for every call, so
  // calls overlap.
  std::function<CallAnswer(std::string_view name, std::string_view argsJSON)> call;
  // Only for the start-up benchmark: when set, the page is offered the
  // message handler "qorvaneStartMark", and this is called on the main loop
  // once the page reports that its tools screen has painted.
  std::function<void()> startMark;
};

// The scheme and origin that the page is served from; only this origin may
// use the message channel.
inline constexpr std::string_view kPageScheme = "qorvane";
inline constexpr std::string_view kPageOrigin = "qorvane://app";

// Opens the window, loads "/index.html" of the page and blocks until the
// window is closed or the shell is asked to quit. Fails, before anything is
// shown, with a text that says why when there is no display to open the window
// on or GTK cannot start. Call it once per process, from the main thread.
Status runWindowShell(Platform& platform, const WindowOptions& options, const WindowHost& host);

}  // namespace qv
