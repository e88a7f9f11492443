// A fake relay for the gateway's tests: a real HTTP server on an ephemeral
// loopback port, reached over TLS the way real relays are (tls_front.h),
// that records every request it receives (body included) and answers
// either at once or as a stream whose pieces go out only when the test
// lets them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "support/fake_server.h"
#include "support/tls_front.h"

namespace qv::testing {

class RecordingRelay {
 public:
  // `tlsRecordBytes`: the TLS front's record size (TlsFront).
  explicit RecordingRelay(std::size_t tlsRecordBytes = 0);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  // The plain server's port.
  int port() const { return port_; }
  // "https://127.0.0.1:<port of the TLS front>"
  std::string origin() const;
  // "http://127.0.0.1:<port>": the plain server itself.
  std::string plainOrigin() const;

  // Every request gets this answer (default: 200, {"ok":true}, JSON).
  void answer(int status, std::string body, std::string contentType = "application/json",
              std::vector<std::pair<std::string, std::string>> headers = {});

  // Every request gets a chunked 200 answer of these pieces. The first goes
  // out at once; each further one waits until releasePiece() allowed it.
  void stream(std::vector<std::string> pieces, std::string contentType = "text/event-stream");
  void releasePiece();
  // How many pieces have been written to the gateway so far.
  std::size_t piecesSent() const;

  std::vector<RecordedRequest> requests() const;
  // The last request; an empty record when none arrived.
  RecordedRequest last() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<TlsFront> tls_;

  mutable std::mutex mu_;
  std::condition_variable released_;
  std::vector<RecordedRequest> requests_;
  int status_ = 200;
  std::string body_ = "{\"ok\":true}";
  std::string contentType_ = "application/json";
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::string> pieces_;
  bool streaming_ = false;
  std::size_t allowed_ = 1;
  std::size_t sent_ = 0;
  bool closing_ = false;
};

}  // namespace qv::testing
