// The real executable running `serve` for the length of a test: started
// with the environment in use (a TempHome's, made first), it is
// ready once it printed its URL, and it is ended when the object goes.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class ServeProcess {
 public:
  // Starts `qorvane-assistant serve <args>` and waits up to 30 seconds for
  // the line with its URL. started() says whether it came.
  explicit ServeProcess(std::vector<std::string> args = {"--port", "0"});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool started() const { return !url_.empty(); }
  // "http://127.0.0.1:<port>/?token=<secret>"
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  // Everything it printed so far, standard output and error together.
  std::string output() const;
  // Whether the process is still running.
  bool running();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::thread reader_;
  mutable std::mutex mu_;
  std::string output_;
  std::string url_;
  std::string token_;
  int port_ = 0;
};

}  // namespace qv::testing
