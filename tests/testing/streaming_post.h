// A POST to a loopback server, made on a thread of its own, whose answer
// body is collected piece by piece as it arrives, so a test can look at
// what came before the server sent the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace qv::testing {

class StreamingPost {
 public:
  StreamingPost(int port, std::string path, std::string jsonBody, httplib::Headers headers = {});
  ~StreamingPost();
  StreamingPost(const StreamingPost&) = delete;
  StreamingPost& operator=(const StreamingPost&) = delete;

  // Waits until the received body contains `needle`; false after `limit`.
  bool waitFor(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(20));
  std::string received() const;
  // Waits for the answer to end; its status, or -1 when none came.
  int finish();

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string received_;
  int status_ = -1;
  std::thread thread_;
};

}  // namespace qv::testing
