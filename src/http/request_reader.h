// Reading one HTTP/1.x request from a byte stream, with a bound on every
// part of it. The loopback servers feed it what arrives on a connection; it
// never holds more than the limits allow, and it stops after the head so the
// server can check Host and credentials before a byte of the body is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a loopback server accepts from one client.
struct HttpLimits {
  std::size_t maxRequestLine = 8 * 1024;   // the request line (414 above)
  std::size_t maxHeaderLine = 8 * 1024;    // each header line (431 above)
  std::size_t maxHeaderBytes = 64 * 1024;  // all header lines together (431)
  std::size_t maxHeaders = 100;            // header lines (431 above)
  std::size_t maxBody = 64u << 20;         // body bytes, whatever the framing (413)
  // The whole head must arrive within this time from its first byte; a body
  // must make progress at least this often.
  std::chrono::milliseconds headerTime = std::chrono::seconds(15);
  // A connection waiting for its next request is closed after this.
  std::chrono::milliseconds idleTime = std::chrono::seconds(60);
  // Open connections; at the cap the oldest one waiting for a request is
  // closed to make room, and a new one is closed when none waits.
  std::size_t maxConnections = 400;
};

struct RequestHead {
  std::string method;   // as sent ("GET", "TRACE", "FOO"...)
  std::string target;   // origin form: path and query, still escaped
  unsigned version = 11;  // 10 or 11
  HeaderList headers;   // in the order received, names as sent
  bool keepAlive = true;
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  bool expectsContinue = false;

  bool hasBody() const { return chunked || (contentLength && *contentLength > 0); }
  // The first value of the header (letter case of the name ignored), or "".
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class RequestReader {
 public:
  enum class State {
    Head,    // reading the head
    Admit,   // the head is complete; the server decides on the body
    Body,    // reading the body
    Done,    // the request is complete
    Failed,  // the request cannot be served; answer failureStatus and close
  };

  explicit RequestReader(const HttpLimits& limits);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Consumes what it can of `data` and returns the number of bytes used. In
  // Head it keeps nothing (an incomplete head is offered again, with more
  // bytes after it); it stops at the end of the head and at the end of the
  // body, so bytes of a next (pipelined) request are left to the caller.
  std::size_t feed(std::string_view data);

  State state() const { return state_; }
  const RequestHead& head() const { return head_; }
  std::string& body() { return body_; }
  int failureStatus() const { return failureStatus_; }
  const std::string& failureText() const { return failureText_; }

  // After Admit: read a body of at most `cap` bytes (Done at once when the
  // request has none). A declared length above the cap fails with 413.
  void acceptBody(std::size_t cap);
  // Whether any byte of this request arrived (empty lines before a request
  // do not count).
  bool started() const { return started_; }

 private:
  struct Parser;
  bool scanHead(std::string_view data, std::size_t& headEnd);
  void finishHead();
  void failWith(int status, std::string text);

  const HttpLimits& limits_;
  std::unique_ptr<Parser> parser_;
  State state_ = State::Head;
  RequestHead head_;
  std::string body_;
  int failureStatus_ = 0;
  std::string failureText_;
  bool started_ = false;
};

// The reason phrase of a status code ("OK", "Not Found"...).
std::string_view reasonPhrase(int status);

}  // namespace qv
