// runWindowShell for the executable: the window code lives in a module whose
// bytes the executable carries (see cmake/window.cmake). It is handed to the
// dynamic loader from memory, so one file is still all there is to run and
// to update, and GTK and WebKitGTK load only when a window opens.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/window_shell.h"

extern "C" const char qv_window_module_start[];
extern "C" const char qv_window_module_end[];

namespace qv {

namespace {

using ModuleRun = Status (*)(Platform&, const WindowOptions&, const WindowHost&);

Result<ModuleRun> loadWindowModule() {
  const int fd = ::memfd_create("qorvane-window", MFD_CLOEXEC);
  if (fd < 0) return fail(std::string("无法加载窗口模块: ") + std::strerror(errno));
  const char* at = qv_window_module_start;
  while (at < qv_window_module_end) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(qv_window_module_end - at));
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return fail(std::string("无法加载窗口模块: ") + std::strerror(error));
    }
    at += n;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the loader keeps its own mapping
  if (module == nullptr) return fail(std::string("无法加载窗口模块: ") + ::dlerror());
  auto run = reinterpret_cast<ModuleRun>(::dlsym(module, "qvWindowModuleRun"));
  if (run == nullptr) return fail(std::string("无法加载窗口模块: ") + ::dlerror());
  return run;
}

}  // namespace

Status runWindowShell(Platform& platform, const WindowOptions& options, const WindowHost& host) {
  auto run = loadWindowModule();
  if (!run) return fail(run.error());
  return (*run)(platform, options, host);
}

}  // namespace qv
