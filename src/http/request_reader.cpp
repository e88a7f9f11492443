// Beast 1.81's chunk parser asserts that a final chunk is offered again
// with at least five bytes; a client that sends "0\r\n" and then one byte
// breaks that, while the code after the assertion handles it correctly
// (checked by tests/fuzz/gateway_request_fuzz.cpp). A client's timing must
// never end the program, in any build.
#define BOOST_DISABLE_ASSERTS
#include "http/request_reader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstring>

#include "http/loopback_guard.h"
#include "support/strings.h"

namespace qv {

namespace http = boost::beast::http;

namespace {

// A chunk-size line (with its extensions) longer than this is refused.
constexpr std::size_t kMaxChunkLine = 16 * 1024;

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFold(s.substr(0, prefix.size()), prefix);
}

// An absolute-form target ("http://127.0.0.1:47232/v1/x") becomes its path
// and query when it names this machine; nullopt for any other host or form.
std::optional<std::string> originFormOf(std::string_view target) {
  if (target.starts_with('/')) return std::string(target);
  std::string_view rest;
  if (startsWithFold(target, "http://")) rest = target.substr(7);
  else if (startsWithFold(target, "https://")) rest = target.substr(8);
  else return std::nullopt;
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (!isLoopbackHost(authority)) return std::nullopt;
  if (end == std::string_view::npos) return std::string("/");
  std::string path(rest.substr(end));
  if (!path.starts_with('/')) path.insert(0, "/");
  return path;
}

}  // namespace

struct RequestReader::Parser {
  http::request_parser<http::string_body> beast;
  // Head scanning state: bytes already looked at, where the current line
  // began, lines seen and header bytes counted.
  std::size_t scanned = 0;
  std::size_t lineStart = 0;
  std::size_t lines = 0;
  std::size_t headerBytes = 0;
};

std::string_view RequestHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalFold(n, name)) return v;
  }
  return {};
}

bool RequestHead::hasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalFold(h.first, name)) return true;
  }
  return false;
}

RequestReader::RequestReader(const HttpLimits& limits) : limits_(limits), parser_(std::make_unique<Parser>()) {
  auto& p = parser_->beast;
  // The line scan below enforces the real limits; this is the backstop.
  p.header_limit(static_cast<std::uint32_t>(limits.maxRequestLine + limits.maxHeaderBytes +
                                            2 * (limits.maxHeaders + 2)));
  p.body_limit(boost::none);  // the length is checked after admission
  p.eager(false);
}

RequestReader::~RequestReader() = default;

void RequestReader::failWith(int status, std::string text) {
  state_ = State::Failed;
  failureStatus_ = status;
  failureText_ = std::move(text);
}

// Checks each complete or partial line of the head against the limits; sets
// `headEnd` to the length of the head once its empty line was seen.
bool RequestReader::scanHead(std::string_view data, std::size_t& headEnd) {
  Parser& s = *parser_;
  headEnd = 0;
  while (s.scanned < data.size()) {
    const char* from = data.data() + s.scanned;
    const void* nl = std::memchr(from, '\n', data.size() - s.scanned);
    const std::size_t stop = nl ? static_cast<const char*>(nl) - data.data() : data.size();
    std::size_t length = stop - s.lineStart;
    if (nl && length > 0 && data[stop - 1] == '\r') --length;
    const std::size_t limit = s.lines == 0 ? limits_.maxRequestLine : limits_.maxHeaderLine;
    if (length > limit) {
      if (s.lines == 0) failWith(414, "URI Too Long");
      else failWith(431, "Request Header Fields Too Large");
      return false;
    }
    if (!nl) {
      s.scanned = data.size();
      // A partial header line also counts against the total.
      if (s.lines > 0 && s.headerBytes + length > limits_.maxHeaderBytes) {
        failWith(431, "Request Header Fields Too Large");
        return false;
      }
      return true;
    }
    s.scanned = stop + 1;
    s.lineStart = stop + 1;
    if (s.lines > 0 && length == 0) {
      headEnd = stop + 1;
      return true;
    }
    if (s.lines > 0) {
      s.headerBytes += length;
      if (s.headerBytes > limits_.maxHeaderBytes || s.lines > limits_.maxHeaders) {
        failWith(431, "Request Header Fields Too Large");
        return false;
      }
    }
    ++s.lines;
  }
  return true;
}

std::size_t RequestReader::feed(std::string_view data) {
  std::size_t used = 0;
  if (state_ == State::Head) {
    // Empty lines before a request are ignored.
    if (!started_) {
      while (used < data.size() && (data[used] == '\r' || data[used] == '\n')) ++used;
      data.remove_prefix(used);
      if (data.empty()) return used;
      started_ = true;
    }
    std::size_t headEnd = 0;
    if (!scanHead(data, headEnd) || headEnd == 0) return used;
    boost::beast::error_code ec;
    const std::size_t n = parser_->beast.put(boost::asio::buffer(data.data(), headEnd), ec);
    if (ec || !parser_->beast.is_header_done() || n != headEnd) {
      if (ec == http::error::header_limit) failWith(431, "Request Header Fields Too Large");
      else failWith(400, "Bad Request");
      return used + n;
    }
    finishHead();
    return used + n;
  }
  if (state_ != State::Body) return 0;
  boost::beast::error_code ec;
  const std::size_t n = parser_->beast.put(boost::asio::buffer(data.data(), data.size()), ec);
  if (ec == http::error::need_more) ec = {};
  if (ec == http::error::body_limit) {
    failWith(413, "Payload Too Large");
  } else if (ec) {
    failWith(400, "Bad Request");
  } else if (parser_->beast.is_done()) {
    body_ = std::move(parser_->beast.get().body());
    state_ = State::Done;
    parser_.reset();
  } else if (n == 0 && data.size() > kMaxChunkLine) {
    failWith(400, "Bad Request");
  }
  return n;
}

void RequestReader::finishHead() {
  const auto& msg = parser_->beast.get();
  head_.method = std::string(msg.method_string());
  head_.version = msg.version() == 10 ? 10 : 11;
  head_.keepAlive = parser_->beast.keep_alive();
  head_.chunked = parser_->beast.chunked();
  if (auto length = parser_->beast.content_length()) head_.contentLength = *length;
  head_.headers.reserve(std::distance(msg.begin(), msg.end()));
  std::size_t hosts = 0;
  bool transferEncoding = false;
  for (const auto& field : msg) {
    head_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    const auto& [name, value] = head_.headers.back();
    if (equalFold(name, "Host")) ++hosts;
    else if (equalFold(name, "Transfer-Encoding")) transferEncoding = true;
    else if (equalFold(name, "Expect") && equalFold(trimSpace(value), "100-continue")) head_.expectsContinue = true;
  }
  // One Host (HTTP/1.1 requires it; two are never valid), a body framing
  // that says where the body ends, and a target on this machine.
  if (hosts > 1 || (hosts == 0 && head_.version == 11)) return failWith(400, "Bad Request");
  if (transferEncoding && !head_.chunked) return failWith(400, "Bad Request");
  auto target = originFormOf(msg.target());
  if (!target) return failWith(400, "Bad Request");
  head_.target = std::move(*target);
  state_ = State::Admit;
}

void RequestReader::acceptBody(std::size_t cap) {
  if (state_ != State::Admit) return;
  if (!head_.hasBody()) {
    state_ = State::Done;
    parser_.reset();  // the head is copied out; a long answer need not keep it
    return;
  }
  if (head_.contentLength && *head_.contentLength > cap) return failWith(413, "Payload Too Large");
  auto& p = parser_->beast;
  p.body_limit(static_cast<std::uint64_t>(cap));
  p.eager(true);
  if (head_.contentLength) p.get().body().reserve(static_cast<std::size_t>(*head_.contentLength));
  state_ = State::Body;
}

std::string_view reasonPhrase(int status) {
  auto text = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return {text.data(), text.size()};
}

}  // namespace qv
