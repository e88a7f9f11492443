#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/process_watch.h"

#include "platform/linux/exec_arguments.h"

namespace qv {

using namespace std::chrono_literals;

bool waitForProcessEnd(long pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Our own child would linger as a zombie: reap it if it is one.
    (void)::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    // A zombie still answers signal 0, so without the reaping above our own ended child would seem
    // to run until the limit.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // Checked after the test, so a limit of 0 still looks once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

Result<std::optional<int>> startAndWatch(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds grace) {
  // A pipe closed by a successful exec reports whether it failed.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  const ExecArguments exec(program.string(), args);

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(std::strerror(e));
  }
  if (pid == 0) {
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execve(exec.program(), exec.argv(), exec.envp());
    const int e = errno;
    (void)!::write(fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(fds[1]);
  int childErr = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    (void)::waitpid(pid, nullptr, 0);
    return fail("fork/exec " + program.string() + ": " + std::strerror(childErr));
  }
  const auto end = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
      return std::optional<int>(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::optional<int>();
}

}  // namespace qv
