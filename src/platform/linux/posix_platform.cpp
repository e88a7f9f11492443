// Platform for POSIX machines. There is no registry and normally no
// PowerShell; both answer as the failure rules of their callers expect.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/environment.h"
#include "platform/linux/exec_arguments.h"
#include "platform/platform.h"
#include "support/strings.h"

namespace qv {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

  std::vector<std::pair<std::string, std::string>> variables() const override {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
  }
};

// Closes every file descriptor above standard error except `keep`.
void closeInheritedFiles(int keep) {
  const long max = ::sysconf(_SC_OPEN_MAX);
  // Bounds the fallback loop: a limit of 1024 is used as it is, while -1 (no limit) or a huge one
  // becomes 65536.
  const int limit = max > 0 && max < 65536 ? static_cast<int>(max) : 65536;
  // Closes the ranges on both sides of keep: for 7, 3 to 6 and 8 upward. For 3 the first range
  // would be 3 to 2, which the kernel refuses with EINVAL, and the loop below does the work.
  if (::close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0 &&
      ::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0) == 0) {
    return;
  }
  for (int fd = 3; fd < limit; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

class PosixPlatform final : public Platform {
 public:
  Result<std::filesystem::path> homeDir() const override {
    const auto home = environment().get("HOME");
    if (!home || home->empty()) return fail("$HOME is not defined");
    return std::filesystem::path(*home);
  }

  std::optional<std::string> getEnv(const std::string& name) const override { return environment().get(name); }

  std::filesystem::path lookPath(const std::string& name) const override {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) {
      return ::access(name.c_str(), X_OK) == 0 ? std::filesystem::path(name) : std::filesystem::path();
    }
    const auto path = environment().get("PATH");
    if (!path) return {};
    for (const auto& dir : splitString(*path, ':')) {
      std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    return {};
  }

  std::string exeSuffix() const override { return ""; }

  std::optional<std::vector<std::string>> registrySubkeys(RegistryHive, const std::string&) const override {
    return std::nullopt;
  }

  std::optional<std::map<std::string, std::string>> registryStrings(RegistryHive, const std::string&,
                                                                    const std::vector<std::string>&) const override {
    return std::nullopt;
  }

  std::string runHiddenPS(const std::string& script) override {
    auto exe = lookPath("powershell");
    if (exe.empty()) return "";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "";
    const ExecEnvironment env;
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return "";
    }
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull >= 0) ::dup2(devnull, 0);
      const char* argv[] = {"powershell", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                            "-Command",   script.c_str(), nullptr};
      ::execve(exe.c_str(), const_cast<char* const*>(argv), env.envp());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return trimSpace(out);
  }

  Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    // Double fork so the started program is not our child and never becomes
    // a zombie; a pipe reports whether exec succeeded.
    const ExecArguments exec(program.string(), args);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    pid_t pid = ::fork();
    if (pid < 0) {
      int e = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return fail(std::strerror(e));
    }
    if (pid == 0) {
      ::setsid();
      pid_t grandchild = ::fork();
      if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
      ::signal(SIGPIPE, SIG_DFL);
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      // Nothing else of ours goes with it: an inherited listening socket
      // would keep our port bound after we end.
      closeInheritedFiles(fds[1]);
      ::execve(exec.program(), exec.argv(), exec.envp());
      int e = errno;
      (void)!::write(fds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int childErr = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof childErr)) {
      return fail("fork/exec " + program.string() + ": " + std::strerror(childErr));
    }
    return {};
  }

  void openURL(const std::string& url) override {
    auto opener = lookPath("xdg-open");
    if (!opener.empty()) (void)startProgram(opener, {url});  // no browser to open is no error to show
  }

  std::filesystem::path tempDir() const override {
    const auto t = environment().get("TMPDIR");
    if (t && !t->empty()) return *t;
    return "/tmp";
  }

  SystemProxySettings systemProxy() const override { return systemProxySettings(); }

  void sleepFor(std::chrono::milliseconds pause) const override { std::this_thread::sleep_for(pause); }

  Result<std::filesystem::path> executablePath() const override {
    std::error_code ec;
    // The kernel's link names the running program whatever argv[0] or the current directory says.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return p;
  }

  long processId() const override { return static_cast<long>(::getpid()); }
};

}  // namespace

const Environment& processEnvironment() {
  static const ProcessEnvironment env;
  return env;
}

bool sameVariableName(const std::string& a, const std::string& b) { return a == b; }

std::unique_ptr<Platform> newNativePlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace qv
