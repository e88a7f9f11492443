#include "gateway/plain_relay.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Named, not anonymous: PlainRelay::State holds these types.
namespace plain_client {

// What a pending read of a connection lands in. Small, as every open stream
// holds one; a read that fills it is followed at once by reads into the
// loop's larger buffer.
constexpr std::size_t kLinkBuffer = 4 * 1024;
constexpr std::size_t kDrainBuffer = 16 * 1024;
// The relay's answer head, as much as libcurl accepts.
constexpr std::uint32_t kMaxAnswerHead = 100 * 1024;
// A kept connection idle longer than this is not used again: relays close
// theirs after about two minutes, and a request sent as it closes is lost
// time.
constexpr auto kMaxIdle = std::chrono::seconds(110);
constexpr auto kConnectTimeout = std::chrono::seconds(30);

// The parts of an "http://" URL a request needs.
struct PlainTarget {
  std::string host;     // name or [IPv6], for connecting
  std::string port;     // "80" when none is given
  std::string hostHeader;
  std::string key;      // which kept connections can carry it
  std::string target;   // path and query, "/" at least
};

std::optional<PlainTarget> splitPlainURL(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  PlainTarget t;
  std::string_view host = authority, port;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  t.host = host.front() == '[' ? std::string(host.substr(1, host.size() - 2)) : std::string(host);
  t.port = port.empty() ? "80" : std::string(port);
  // The default port is left out of Host, as clients do.
  t.hostHeader = port.empty() || port == "80" ? std::string(host) : std::string(host) + ":" + std::string(port);
  t.key = std::string(host) + ":" + t.port;
  t.target = rest.empty() ? "/" : rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  return t;
}

bool unsafeInHeader(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// The relay's answer, parsed as it comes: the head, and the body's pieces
// (chunked framing removed) of the last put(), which point into its input.
class AnswerParser final : public http::basic_parser<false> {
 public:
  explicit AnswerParser(bool headRequest) {
    header_limit(kMaxAnswerHead);
    body_limit(boost::none);
    eager(true);
    // An answer to HEAD announces a body it does not carry.
    if (headRequest) skip(true);
  }

  UpstreamHead head;
  std::vector<std::string_view> pieces;

 private:
  void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int,
                       boost::beast::error_code&) override {}
  void on_response_impl(int code, boost::beast::string_view reason, int, boost::beast::error_code& ec) override {
    // Three digits, but no status a client could be given ("HTTP/1.1 020").
    if (code < 100) {
      ec = http::error::bad_status;
      return;
    }
    head.status = code;
    head.reason.assign(reason.data(), reason.size());
  }
  void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
                     boost::beast::error_code&) override {
    // Fields after the body are trailers: read and dropped, as they cannot
    // follow a head that already left.
    if (headerDone_) return;
    head.headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(boost::beast::error_code&) override { headerDone_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override {
    if (!body.empty()) pieces.emplace_back(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code&) override {
    if (!body.empty()) pieces.emplace_back(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(boost::beast::error_code&) override {}

  bool headerDone_ = false;
};

// Servers often end a status line without a reason right after the code
// ("HTTP/1.1 201"), where the grammar wants a space before the empty
// reason. The space is put in, so such an answer reads like any other.
// `in` starts an answer; the result is `in` or `storage`.
std::string_view withReasonSpace(std::string_view in, std::string& storage) {
  const auto eol = in.find("\r\n");
  if (eol == std::string_view::npos || eol != 12 || !in.starts_with("HTTP/")) return in;
  const auto line = in.substr(0, eol);
  if (line[8] != ' ' || line.find_first_not_of("0123456789", 9) != std::string_view::npos) return in;
  std::string patched;  // `in` may point into `storage`
  patched.reserve(in.size() + 1);
  patched.append(line).append(" ").append(in.substr(eol));
  storage = std::move(patched);
  return storage;
}

class Exchange;

// One connection to the relay. While it carries a request, `owner` is that
// request's exchange; while it is kept, `owner` is empty and a pending read
// tells that the relay closed it.
struct Link : std::enable_shared_from_this<Link> {
  explicit Link(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::string key;
  std::weak_ptr<Exchange> owner;
  Clock::time_point idleSince;
  bool reading = false;
  bool carried = false;  // carried a request before: a failure may be its having been closed
  bool closed = false;
  std::array<char, kLinkBuffer> buffer;
  // While connecting.
  std::unique_ptr<tcp::resolver> resolver;
  std::unique_ptr<asio::steady_timer> connectTimer;

  void close() {
    if (closed) return;
    closed = true;
    connected();
    boost::system::error_code ec;
    socket.close(ec);
  }
  void connected() {
    if (resolver) resolver->cancel();
    if (connectTimer) connectTimer->cancel();
  }
  void read();
};

}  // namespace plain_client

using plain_client::Exchange;
using plain_client::Link;
using plain_client::kDrainBuffer;
using plain_client::kMaxIdle;
using plain_client::splitPlainURL;

struct PlainRelay::State : std::enable_shared_from_this<PlainRelay::State> {
  State(asio::io_context& io, std::size_t keep) : io(io), keep(std::max<std::size_t>(keep, 1)) {}
  asio::io_context& io;
  const std::size_t keep;
  bool stopped = false;
  std::vector<std::shared_ptr<Link>> idle;  // the most recently used last
  std::unordered_map<Exchange*, std::shared_ptr<Exchange>> active;
  std::array<char, kDrainBuffer> drain;

  std::shared_ptr<Link> takeKept(const std::string& key) {
    const auto now = Clock::now();
    for (auto i = idle.size(); i-- > 0;) {
      if (idle[i]->key != key) continue;
      auto link = std::move(idle[i]);
      idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
      if (link->closed) continue;  // the relay closed it while it waited
      if (now - link->idleSince > kMaxIdle) {
        link->close();
        continue;
      }
      return link;
    }
    return nullptr;
  }

  void keepLink(const std::shared_ptr<Link>& link) {
    if (stopped) return link->close();
    // Connections the relay closed while they waited go first.
    std::erase_if(idle, [](const std::shared_ptr<Link>& l) { return l->closed; });
    if (idle.size() >= keep) {
      idle.front()->close();
      idle.erase(idle.begin());
    }
    link->owner.reset();
    link->carried = true;
    link->idleSince = Clock::now();
    idle.push_back(link);
    link->read();
  }

};

namespace plain_client {

class Exchange final : public UpstreamTransfer, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<PlainRelay::State> relay, PlainTarget target, UpstreamRequest request, UpstreamEvents events)
      : relay_(std::move(relay)), target_(std::move(target)), events_(std::move(events)) {
    head_ = request.method;
    head_.append(" ").append(target_.target).append(" HTTP/1.1\r\nHost: ").append(target_.hostHeader).append("\r\n");
    for (const auto& [name, value] : request.headers) {
      if (unsafeInHeader(name) || unsafeInHeader(value) || name.empty()) invalidHeader_ = true;
      head_.append(name).append(": ").append(value).append("\r\n");
    }
    headRequest_ = request.method == "HEAD";
    if (request.sendBody && !headRequest_) {
      head_.append("Content-Length: ").append(std::to_string(request.body.size())).append("\r\n");
      body_ = std::move(request.body);
    }
    head_.append("\r\n");
  }

  void begin() {
    if (invalidHeader_) return failSoon("a header of the request cannot be forwarded");
    if (auto kept = relay_->takeKept(target_.key)) return use(std::move(kept));
    connect();
  }

  void cancel() override {
    if (finished_) return;
    auto self = shared_from_this();
    shutdownQuietly();
    relay_->active.erase(this);
  }

  void resume() override {
    if (!paused_ || finished_) return;
    auto self = shared_from_this();
    paused_ = false;
    if (!held_.empty()) {
      std::string held = std::move(held_);
      held_.clear();
      if (!offer(held)) return;
    }
    parse({});
    if (!finished_ && !paused_) link_->read();
  }

  // The link's pending read ended.
  void onRead(const boost::system::error_code& ec, std::size_t n) {
    if (finished_) return;
    auto self = shared_from_this();
    if (ec == asio::error::eof) return ended();
    if (ec) return broken(ec);
    // A full buffer may have left more behind: read on at once, into the
    // loop's larger buffer, until the socket is empty. (parse() may end the
    // transfer and let go of the link.)
    bool full = n == kLinkBuffer;
    if (!full && !paused_) {
      // The socket is empty. The next read starts before the data is handed
      // on (out of the link's buffer first), so that the write to the client
      // is the last call this turn makes before the loop waits again: a
      // client woken on this processor runs at once. A read that completes
      // while the client holds the answer back is kept (onRead, paused), and
      // a kept link's pending read is the one it waits on.
      arrived_.assign(link_->buffer.data(), n);
      link_->read();
      parse(arrived_);
      return;
    }
    parse(std::string_view(link_->buffer.data(), n));
    while (full && !finished_ && !paused_) {
      boost::system::error_code rec;
      const auto got = link_->socket.read_some(asio::buffer(relay_->drain), rec);
      if (rec == asio::error::would_block || rec == asio::error::try_again) break;
      if (rec == asio::error::eof) return ended();
      if (rec) return broken(rec);
      parse(std::string_view(relay_->drain.data(), got));
      full = got == relay_->drain.size();
    }
    if (!finished_ && !paused_) link_->read();
  }

  // Ends the transfer without events and closes its connection.
  void shutdownQuietly() {
    finished_ = true;
    events_ = {};
    if (link_) link_->close();
    link_.reset();
  }

 private:
  void connect() {
    auto link = std::make_shared<Link>(relay_->io);
    link->key = target_.key;
    link_ = link;
    link->resolver = std::make_unique<tcp::resolver>(relay_->io);
    link->connectTimer = std::make_unique<asio::steady_timer>(relay_->io, kConnectTimeout);
    auto timedOut = std::make_shared<bool>(false);
    link->connectTimer->async_wait([weak = std::weak_ptr<Link>(link), timedOut](const boost::system::error_code& ec) {
      auto link = weak.lock();
      if (ec || !link || link->closed) return;
      *timedOut = true;
      link->resolver->cancel();
      boost::system::error_code ignored;
      link->socket.close(ignored);
    });
    link->resolver->async_resolve(
        target_.host, target_.port,
        [self = shared_from_this(), link, timedOut](const boost::system::error_code& ec, tcp::resolver::results_type found) {
          if (self->finished_ || link->closed || self->link_ != link) return;
          if (ec) {
            link->connected();
            return self->fail(*timedOut ? self->timeoutText() : "could not resolve host: " + self->target_.host);
          }
          asio::async_connect(link->socket, found, [self, link, timedOut](const boost::system::error_code& ec, const tcp::endpoint&) {
            if (self->finished_ || link->closed || self->link_ != link) return;
            link->connected();
            if (ec) {
              return self->fail(*timedOut ? self->timeoutText()
                                          : "failed to connect to " + self->target_.host + " port " + self->target_.port + ": " +
                                                ec.message());
            }
            boost::system::error_code ignored;
            link->socket.set_option(tcp::no_delay(true), ignored);
            link->socket.set_option(asio::socket_base::keep_alive(true), ignored);
            link->socket.non_blocking(true, ignored);
            self->use(link);
          });
        });
  }

  std::string timeoutText() const {
    return "connection to " + target_.host + " port " + target_.port + " timed out after " +
           std::to_string(kConnectTimeout.count()) + " s";
  }

  void use(std::shared_ptr<Link> link) {
    link_ = std::move(link);
    link_->owner = weak_from_this();
    parser_.emplace(headRequest_);
    answered_ = false;
    sent_ = false;
    // Written at once when the socket takes it all, as it usually does: no
    // completion to post, so no extra turn of the loop.
    std::array<asio::const_buffer, 2> out{asio::buffer(head_), asio::buffer(body_)};
    boost::system::error_code ec;
    const std::size_t written = link_->socket.write_some(out, ec);
    if (!ec && written == head_.size() + body_.size()) {
      sent_ = true;
    } else if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      return broken(ec);  // a kept connection the relay closed: sent again
    } else {
      const std::size_t done = ec ? 0 : written;
      std::array<asio::const_buffer, 2> rest{asio::buffer(head_) + done,
                                             asio::buffer(body_) + (done > head_.size() ? done - head_.size() : 0)};
      asio::async_write(link_->socket, rest, [self = shared_from_this(), link = link_](const boost::system::error_code& ec, std::size_t) {
        if (self->finished_ || self->link_ != link) return;
        if (!ec) {
          self->sent_ = true;
          self->dropBodyOnceAnswered();
          return;
        }
        // The relay may have answered early and closed; the read side decides.
        if (self->answered_) return;
        self->broken(ec);
      });
    }
    // A kept connection has its read pending already.
    link_->read();
  }

  // The relay closed the connection.
  void ended() {
    if (!answered_) return retryOrFail("the relay closed the connection without answering");
    if (parser_->is_header_done() && !parser_->is_done()) {
      boost::beast::error_code ec;
      parser_->put_eof(ec);
      if (!ec) return finish();  // an answer that ends with the connection
    }
    if (!parser_->is_done()) return fail("the relay's answer ended early");
  }

  void broken(const boost::system::error_code& ec) {
    if (!answered_) return retryOrFail("the connection to the relay failed: " + ec.message());
    fail("the connection to the relay failed: " + ec.message());
  }

  // A kept connection may have been closed by the relay just as the request
  // went out: the request goes once more on a new connection. Not after a
  // byte of the answer came.
  void retryOrFail(const std::string& error) {
    if (link_ && link_->carried && !retried_) {
      retried_ = true;
      link_->close();
      link_.reset();
      return connect();
    }
    fail(error);
  }

  // Parses what came (after what an earlier call left), hands out the body,
  // and ends the transfer when the answer is complete.
  void parse(std::string_view in) {
    if (!in.empty() && !answered_) {
      answered_ = true;
      dropBodyOnceAnswered();
    }
    std::string pending;
    if (!input_.empty()) {
      input_.append(in);
      pending = std::move(input_);
      input_.clear();
      in = pending;
    }
    bool headed = false;
    std::string fixed;
    while (!finished_ && !paused_ && !parser_->is_done()) {
      if (!parser_->is_header_done()) in = withReasonSpace(in, fixed);
      boost::beast::error_code ec;
      const std::size_t used = parser_->put(asio::buffer(in.data(), in.size()), ec);
      in.remove_prefix(used);
      if (!headDelivered_ && parser_->is_header_done()) {
        const int status = parser_->head.status;
        if (status >= 100 && status < 200 && status != 101) {
          // An interim answer: the final one follows.
          parser_.emplace(headRequest_);
          continue;
        }
        headDelivered_ = true;
        headed = true;
        if (events_.head) events_.head(parser_->head);
        if (finished_) return;
      }
      auto pieces = std::move(parser_->pieces);
      parser_->pieces.clear();
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!offerPieces(pieces, i)) break;
      }
      if (finished_) return;
      if (ec == http::error::need_more) break;
      if (ec) return fail("the relay's answer could not be read: " + ec.message());
      if (used == 0 && !parser_->is_done()) break;
    }
    if (!in.empty()) {
      if (parser_->is_done()) extra_ = true;  // bytes past the answer: the connection cannot be kept
      else input_.assign(in);
    }
    // An answer that ended sends its head, its pieces and its end in one
    // write; otherwise the head and the pieces of this read leave together.
    if (parser_->is_done() && !paused_) return finish();
    if (finished_) return;
    // afterHead covers the pieces of the read that brought the head.
    if (headed && events_.afterHead) {
      auto after = std::move(events_.afterHead);
      return after();
    }
    if (events_.delivered) events_.delivered();
  }

  // Offers pieces[i]; a refused piece and the ones after it are held.
  bool offerPieces(const std::vector<std::string_view>& pieces, std::size_t i) {
    if (!offer(pieces[i])) {
      if (!finished_) {
        for (std::size_t j = i + 1; j < pieces.size(); ++j) held_.append(pieces[j]);
      }
      return false;
    }
    return true;
  }

  // Once the request went out whole and the answer began, it is never sent
  // again: its body can go.
  void dropBodyOnceAnswered() {
    if (sent_ && answered_) std::string().swap(body_);
  }

  bool offer(std::string_view piece) {
    if (!events_.data) return false;
    if (events_.data(piece)) return !finished_;
    if (finished_) return false;
    paused_ = true;
    held_.insert(0, piece);
    return false;
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    auto link = std::move(link_);
    if (link) {
      link->owner.reset();
      if (sent_ && !extra_ && !parser_->need_eof() && parser_->keep_alive() && !link->closed) relay_->keepLink(link);
      else link->close();
    }
    report(true, "");
  }

  void fail(const std::string& error) {
    if (finished_) return;
    finished_ = true;
    if (link_) link_->close();
    link_.reset();
    report(false, error);
  }

  // The transfer's last event, after it left the client's list.
  void report(bool complete, const std::string& error) {
    auto done = std::move(events_.done);
    events_ = {};
    auto self = shared_from_this();
    relay_->active.erase(this);
    if (done) done(complete, error);
  }

  void failSoon(std::string error) {
    asio::post(relay_->io, [self = shared_from_this(), error = std::move(error)] { self->fail(error); });
  }

  std::shared_ptr<PlainRelay::State> relay_;
  PlainTarget target_;
  UpstreamEvents events_;
  std::string head_;
  std::string body_;
  bool headRequest_ = false;
  bool invalidHeader_ = false;
  std::shared_ptr<Link> link_;
  std::optional<AnswerParser> parser_;
  std::string input_;  // received, not yet parsed
  std::string arrived_;  // the last short read, out of the link's buffer
  std::string held_;   // body refused by the client for now
  bool headDelivered_ = false;
  bool answered_ = false;  // a byte of the answer came on the current connection
  bool sent_ = false;
  bool extra_ = false;
  bool paused_ = false;
  bool retried_ = false;
  bool finished_ = false;
};

void Link::read() {
  if (reading || closed) return;
  reading = true;
  socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
    self->reading = false;
    if (self->closed) return;
    if (auto owner = self->owner.lock()) return owner->onRead(ec, n);
    // Kept and idle: the relay closed it, or sent what nobody asked for.
    self->close();
  });
}

}  // namespace plain_client

PlainRelay::PlainRelay(asio::io_context& io, std::size_t keepConnections)
    : state_(std::make_shared<State>(io, keepConnections)) {}

PlainRelay::~PlainRelay() { shutdown(); }

std::shared_ptr<UpstreamTransfer> PlainRelay::start(UpstreamRequest request, UpstreamEvents events) {
  auto target = splitPlainURL(request.url);
  if (state_->stopped || !target) {
    return failLater(std::move(events), state_->stopped ? kGatewayStopping : "malformed relay URL: " + request.url);
  }
  auto exchange = std::make_shared<Exchange>(state_, std::move(*target), std::move(request), std::move(events));
  state_->active.emplace(exchange.get(), exchange);
  exchange->begin();
  return exchange;
}

std::shared_ptr<UpstreamTransfer> PlainRelay::failLater(UpstreamEvents events, std::string error) {
  struct Failed final : UpstreamTransfer {
    void cancel() override { done = nullptr; }
    void resume() override {}
    std::function<void(bool, const std::string&)> done;
  };
  auto failed = std::make_shared<Failed>();
  failed->done = std::move(events.done);
  asio::post(state_->io, [failed, error = std::move(error)] {
    if (auto done = std::move(failed->done)) done(false, error);
  });
  return failed;
}

void PlainRelay::shutdown() {
  state_->stopped = true;
  auto active = std::move(state_->active);
  state_->active.clear();
  for (auto& [raw, exchange] : active) exchange->shutdownQuietly();
  for (auto& link : state_->idle) link->close();
  state_->idle.clear();
}

std::size_t PlainRelay::active() const { return state_->active.size(); }

}  // namespace qv
