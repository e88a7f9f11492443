// The default way the program runs: the native window showing the page, with
// the page's calls reaching App through the operation table. Where the build
// has a browser window instead (browser_window_transport.cpp), that file
// provides runWindowTransport.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/transports.h"

#ifdef QV_HAVE_WINDOW_SHELL
#include "app/app.h"
#include "app/embedded_page.h"
#include "app/operations.h"
#include "platform/linux/window_shell.h"
#endif

namespace qv {

namespace {

constexpr const char* kUseServe = "可以改用 `qorvane-assistant serve`，在浏览器中打开它打印的地址";

}  // namespace

#if !defined(QV_HAVE_WINDOW_SHELL) && !defined(QV_BROWSER_WINDOW)

int runWindowTransport(Platform&, bool) {
  std::cerr << "启动失败: 这个版本构建时没有包含窗口；" << kUseServe << '\n';
  return 1;
}

#elif defined(QV_HAVE_WINDOW_SHELL)

namespace {

WindowOptions appWindowOptions() {
  WindowOptions options;
  options.title = "QorvaneAPI小助理";
  options.width = 1180;
  options.height = 780;
  options.minWidth = 960;
  options.minHeight = 640;
  options.backgroundRed = 247;
  options.backgroundGreen = 248;
  options.backgroundBlue = 250;
  options.contextMenu = true;
  return options;
}

std::optional<PageFile> pageFile(std::string_view path) {
  const EmbeddedFile* file = findEmbeddedFile(path);
  if (file == nullptr) return std::nullopt;
  return PageFile{file->bytes, file->mimeType};
}

}  // namespace

int runWindowTransport(Platform& platform, bool startMark) {
  auto app = NewApp(platform);
  Shell* shown = nullptr;
  WindowHost host{
      .pageFile = pageFile,
      .startup =
          [&app, &shown](Shell& shell) {
            shown = &shell;
            app->startup(&shell);
          },
      .call =
          [&app](std::string_view name, std::string_view argsJSON) {
            auto outcome = callOperation(*app, name, argsJSON);
            return CallAnswer{outcome.kind == OperationOutcome::Kind::Ok, std::move(outcome.text)};
          },
  };
  if (startMark) {
    host.startMark = [&shown] {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::printf("start-mark %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
      std::fflush(stdout);
      if (shown != nullptr) shown->quit();
    };
  }
  if (auto started = runWindowShell(platform, appWindowOptions(), host); !started) {
    // Non-zero, so a self-update's hand-over sees a version whose window
    // cannot open as not started.
    std::cerr << "启动失败: " << started.error() << "；" << kUseServe << '\n';
    return 1;
  }
  // Closing the window ends the program at once: no shut-down runs, and calls
  // still in flight end with the process. The gateway is a process of its
  // own and keeps serving Claude Desktop.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

#endif

}  // namespace qv
