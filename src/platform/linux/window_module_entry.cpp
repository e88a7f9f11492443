// The window module's one entry point. The module is the window code with
// GTK and WebKitGTK as its own dependencies; the executable stores its bytes
// and loads it only when a window opens (window_module_loader.cpp), so the
// command line and serve start without those libraries.
#include "platform/linux/window_shell.h"

extern "C" __attribute__((visibility("default"))) qv::Status qvWindowModuleRun(qv::Platform& platform,
                                                                             const qv::WindowOptions& options,
                                                                             const qv::WindowHost& host) {
  return qv::runWindowShell(platform, options, host);
}
