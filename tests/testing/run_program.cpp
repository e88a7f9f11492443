#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/linux/exec_arguments.h"

namespace qv::testing {

namespace {
constexpr std::chrono::seconds kProgramTimeLimit{120};
}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
  ProgramRun run;
  const ExecArguments exec(program, args);
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execve(exec.program(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[8192];
  // A program that never ends fails its test instead of hanging the suite;
  // what it printed so far says where it stopped.
  const auto deadline = std::chrono::steady_clock::now() + kProgramTimeLimit;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
      }
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (killed) {
    run.err += "\n[" + program + " did not end within " + std::to_string(kProgramTimeLimit.count()) +
               " s and was killed]";
  }
  return run;
}

ProgramRun callAssistant(const std::string& operation, const std::string& argsJSON) {
#ifdef QV_EXECUTABLE
  std::vector<std::string> args{"call", operation};
  if (!argsJSON.empty()) args.push_back(argsJSON);
  return runProgram(QV_EXECUTABLE, args);
#else
  (void)operation;
  (void)argsJSON;
  return {};
#endif
}

std::string twinExecutable() {
#ifdef QV_E2E_EXECUTABLE
  return QV_E2E_EXECUTABLE;
#else
  return "";
#endif
}

ProgramRun callTwin(const std::string& operation, const std::string& argsJSON) {
  std::vector<std::string> args{"call", operation};
  if (!argsJSON.empty()) args.push_back(argsJSON);
  return runProgram(twinExecutable(), args);
}

}  // namespace qv::testing
