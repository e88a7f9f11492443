// The window where the program hosts no web view itself (the Windows build):
// the serve transport runs in this process and a browser in app mode shows
// its page. The program lives as long as the page: once every page has
// closed its event stream and none came back for a short while, it ends, as
// closing the native window would end it.
#ifdef QV_BROWSER_WINDOW

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/transports.h"
#include "configurator/data_folder.h"
#include "platform/app_window.h"
#include "files/file_io.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// A reload closes the old stream and opens a new one; this covers the gap.
constexpr auto kClosedGrace = 5s;
// A browser that never shows the page (refused to start, no network stack)
// must not leave an invisible program behind.
constexpr auto kFirstPageLimit = 3min;

// The page's life as seen through its event streams.
class PageWatch {
 public:
  void pagesChanged(int open) {
    std::lock_guard lock(mu_);
    open_ = open;
    if (open > 0) seen_ = true;
    changed_.notify_all();
  }

  // Blocks until the page has been gone for the grace period (or never came).
  void waitUntilGone() {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, kFirstPageLimit, [this] { return seen_; })) return;
    for (;;) {
      changed_.wait(lock, [this] { return open_ == 0; });
      if (!changed_.wait_for(lock, kClosedGrace, [this] { return open_ > 0; })) return;
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int open_ = 0;
  bool seen_ = false;
};

[[noreturn]] void endProcess() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

// The start-up benchmark runs the native window only; the browser window has
// no mark to report.
int runWindowTransport(Platform& platform, bool /*startMark*/) {
  static PageWatch watch;
  const std::filesystem::path profile = dataFolder(platform) / "browser-window";
  (void)ensurePrivateFolder(profile);  // the browser makes its profile itself when this fails

  ServeHost host;
  host.listening = [&platform, profile](const std::string& url) {
    auto shown = openAppWindow(platform, AppWindowRequest{url, profile, 1180, 780});
    if (!shown) {
      showStartupFailure(shown.error());
      endProcess();
    }
    std::thread([] {
      watch.waitUntilGone();
      endProcess();
    }).detach();
  };
  host.pagesChanged = [](int open) { watch.pagesChanged(open); };
  host.openFileDialog = showOpenFileDialog;
  host.startFailed = [](const std::string& error) { showStartupFailure(error); };
  runServeTransport(platform, {}, host);
  return 0;
}

}  // namespace qv

#endif  // QV_BROWSER_WINDOW
