#include "testing/serve_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>

#include "platform/linux/exec_arguments.h"

namespace qv::testing {

namespace {

bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

ServeProcess::ServeProcess(std::vector<std::string> args) {
#ifdef QV_EXECUTABLE
  args.insert(args.begin(), "serve");
  const ExecArguments exec(QV_EXECUTABLE, args);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execve(exec.program(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  outFd_ = pipeFds[0];
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(outFd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      output_.append(buf, static_cast<std::size_t>(n));
    }
  });
  static const std::regex kURL(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && running()) {
    {
      std::lock_guard lock(mu_);
      std::smatch m;
      if (std::regex_search(output_, m, kURL)) {
        url_ = m.str(0).substr(0, m.str(0).size() - 1);
        port_ = std::stoi(m.str(1));
        token_ = m.str(2);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#else
  (void)args;
#endif
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!waitForExit(pid_, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      waitForExit(pid_, std::chrono::seconds(5));
    }
  }
  if (reader_.joinable()) reader_.join();
  if (outFd_ >= 0) ::close(outFd_);
}

std::string ServeProcess::output() const {
  std::lock_guard lock(mu_);
  return output_;
}

bool ServeProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return r == 0;
}

}  // namespace qv::testing
