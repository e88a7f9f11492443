// Bytes as a relay might answer with, read by the gateway's upstream client
// (libcurl driven from the gateway's loop): a loopback "relay" on the same loop
// reads each forwarded request and answers with the input, in two writes,
// then closes. Whatever comes, the transfer must end exactly once and in
// bounded time, raise no event after its end, deliver at most one final
// head and that before any body byte, hand over no more body than the
// relay sent, and none for a HEAD request or an answer that ended in error
// before its head.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/upstream_client.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

void check(bool condition) {
  if (!condition) std::abort();
}

// One accepted connection of the loopback relay: reads the request's head,
// writes the answer in two pieces, closes.
struct RelayConnection : std::enable_shared_from_this<RelayConnection> {
  RelayConnection(tcp::socket s, std::string answer, std::size_t split, int& open)
      : socket(std::move(s)), answer(std::move(answer)), split(split), open(open) {
    ++open;
  }
  ~RelayConnection() { --open; }

  void start() {
    asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             if (ec) return;
                             self->writeFrom(0, self->split);
                           });
  }

  void writeFrom(std::size_t from, std::size_t to) {
    asio::async_write(socket, asio::buffer(answer.data() + from, to - from),
                      [self = shared_from_this(), to](boost::system::error_code ec, std::size_t) {
                        if (ec) return;
                        if (to < self->answer.size()) return self->writeFrom(to, self->answer.size());
                        boost::system::error_code ignored;
                        self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                        self->socket.close(ignored);
                      });
  }

  tcp::socket socket;
  std::string answer;
  std::size_t split;
  std::string request;
  int& open;
};

struct Fixture {
  asio::io_context io{1};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  qv::UpstreamClient relay{io, 1};
  std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/v1/messages";
  // What the connections accepted while the current input runs answer with.
  std::string answer;
  std::size_t split = 0;
  int open = 0;

  Fixture() { accept(); }

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) std::make_shared<RelayConnection>(std::move(socket), answer, split, open)->start();
      accept();
    });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture;  // one loop, relay and client for the whole run
  Fixture& f = *fixture;
  if (size == 0) return 0;
  // The first byte picks the request and the client's behaviour: HEAD or
  // GET; whether the first body piece is refused once (pausing the transfer
  // until a resume on the next turn of the loop); whether the transfer is
  // cancelled at its first piece; and where the answer is split in two.
  const std::uint8_t mode = data[0];
  const bool headRequest = (mode & 1) != 0;
  const bool refuseOnce = (mode & 2) != 0;
  const bool cancelAtFirst = (mode & 4) != 0;
  f.answer.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  f.split = f.answer.size() * (mode >> 3) / 31;

  struct Seen {
    int heads = 0;
    int done = 0;
    bool refused = false;
    bool cancelled = false;
    bool complete = false;
    std::size_t bodyBytes = 0;
  };
  auto seen = std::make_shared<Seen>();
  std::shared_ptr<qv::UpstreamTransfer> transfer;

  qv::UpstreamEvents events;
  events.head = [seen](const qv::UpstreamHead& head) {
    check(seen->done == 0 && !seen->cancelled);
    check(seen->heads == 0 && seen->bodyBytes == 0);
    check(head.status >= 100 && head.status <= 999 && (head.status >= 200 || head.status == 101));
    ++seen->heads;
  };
  events.data = [&, seen](std::string_view piece) {
    check(seen->done == 0 && !seen->cancelled);
    check(seen->heads == 1);
    check(!headRequest);
    if (refuseOnce && !seen->refused) {
      seen->refused = true;
      asio::post(f.io, [t = transfer, seen] {
        if (!seen->cancelled && seen->done == 0) t->resume();
      });
      return false;
    }
    seen->bodyBytes += piece.size();
    check(seen->bodyBytes <= f.answer.size());
    if (cancelAtFirst && !seen->cancelled) {
      seen->cancelled = true;
      transfer->cancel();
    }
    return true;
  };
  events.afterHead = [seen] {
    check(seen->done == 0 && !seen->cancelled);
    check(seen->heads == 1);
  };
  events.delivered = [seen] { check(seen->done == 0 && !seen->cancelled); };
  events.done = [seen](bool complete, const std::string& error) {
    check(!seen->cancelled);
    check(seen->done == 0);
    check(complete == error.empty());
    ++seen->done;
    seen->complete = complete;
  };

  qv::UpstreamRequest request;
  request.method = headRequest ? "HEAD" : "GET";
  request.url = f.url;
  transfer = f.relay.start(std::move(request), std::move(events));

  // The transfer ends by itself: the relay's connection closes after the
  // answer.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen->done == 0 && !seen->cancelled) {
    check(std::chrono::steady_clock::now() < limit);
    f.io.run_one_for(std::chrono::milliseconds(100));
  }
  if (seen->complete) check(seen->heads == 1);
  // The relay's side of this input ends before the next input starts.
  while (f.open > 0 || f.relay.active() > 0) {
    check(std::chrono::steady_clock::now() < limit);
    f.io.run_one_for(std::chrono::milliseconds(100));
  }
  f.io.poll();
  transfer.reset();
  return 0;
}
