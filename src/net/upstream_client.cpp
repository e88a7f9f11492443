#include "net/upstream_client.h"

#include <curl/curl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/socket_ready.h"
#include "platform/tls_library.h"
#include "support/strings.h"

namespace qv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {


std::string_view trimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

CURL* easyOf(void* p) { return static_cast<CURL*>(p); }

}  // namespace

// The sockets libcurl opens are created as the loop's own sockets, so the
// loop can wait on them; libcurl says through its socket callback which
// direction it waits for, and the loop tells it when that direction is ready.
struct UpstreamClient::Sockets {
  struct Watch {
    tcp::socket socket;
    int want = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool waitingIn = false;
    bool waitingOut = false;
    bool kicked = false;
    bool dirty = false;
    bool waitedForWrite = false;  // the loop watches the socket for writing too
    bool v6 = false;
    // An idle connection in libcurl's cache that the loop watches for the
    // relay closing it; `closed` once it did.
    bool idleWatched = false;
    bool closed = false;
    explicit Watch(asio::io_context& io) : socket(io) {}
  };

  explicit Sockets(asio::io_context& io) : timer(io), warmTimer(io) {}

  asio::steady_timer timer;
  asio::steady_timer warmTimer;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
  // Sockets whose wanted directions libcurl changed during its last call;
  // their waits are armed once it returned.
  std::vector<std::pair<curl_socket_t, std::shared_ptr<Watch>>> dirty;
};

// An epoll loop that once watched a socket for writing keeps that in its
// registration, and every later wait for reading then wakes the loop once
// more at once (the connected socket is writable): two wake-ups for each
// streamed event. Once libcurl waits only for reading (the connection is
// made and the request sent), the socket is registered anew, for reading.
// (Only where the loop keeps registrations so: on Windows a socket cannot
// leave its completion port.)
static void watchForReadingOnly(UpstreamClient::Sockets::Watch& watch) {
  watch.waitedForWrite = false;
  if (!kLoopKeepsWriteWatch) return;
  boost::system::error_code ec;
  const auto native = watch.socket.release(ec);
  if (ec) return;
  watch.socket.assign(watch.v6 ? tcp::v6() : tcp::v4(), native, ec);
  if (ec) closeSocketNow(static_cast<std::intptr_t>(native));  // libcurl's own close of it then finds it gone
}

// ---- CurlTransfer ----

// One transfer through libcurl.
class CurlTransfer final : public UpstreamTransfer {
 public:
  CurlTransfer(UpstreamClient& client, UpstreamRequest request, UpstreamEvents events)
      : client_(&client), request_(std::move(request)), events_(std::move(events)) {}
  ~CurlTransfer() override;

  void cancel() override;
  void resume() override;

 private:
  friend class UpstreamClient;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);

  UpstreamClient* client_;
  void* easy_ = nullptr;  // CURL*
  ::curl_slist* headerList_ = nullptr;
  UpstreamRequest request_;
  UpstreamEvents events_;
  UpstreamHead head_;
  bool headDone_ = false;
  bool paused_ = false;
  bool cancelled_ = false;
  bool sentAgain_ = false;
  // The socket libcurl last said this transfer waits on, and its
  // connection's TLS state (looked up at the first piece of the answer).
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  void* tls_ = nullptr;
  bool tlsLooked_ = false;
  bool readInTurn_ = false;  // listed in the client's readInTurn_
  char error_[CURL_ERROR_SIZE] = {};
  // Set when this side ended a transfer whose answer made no sense.
  std::string badAnswer_;
};

CurlTransfer::~CurlTransfer() {
  if (headerList_) curl_slist_free_all(headerList_);
}

void CurlTransfer::cancel() {
  if (cancelled_ || easy_ == nullptr) {
    cancelled_ = true;
    return;
  }
  cancelled_ = true;
  events_ = {};
  if (client_->depth_ > 0) {
    // Inside libcurl a transfer cannot be removed; its callbacks now refuse
    // everything, and the removal follows on the loop.
    asio::post(client_->io_, [self = client_->active_[easy_]] {
      if (self && self->easy_) self->client_->remove(*self);
    });
    return;
  }
  client_->remove(*this);
  client_->afterCurl();
}

void CurlTransfer::resume() {
  if (!paused_ || cancelled_ || easy_ == nullptr) return;
  paused_ = false;
  ++client_->depth_;
  curl_easy_pause(easyOf(easy_), CURLPAUSE_CONT);
  --client_->depth_;
  client_->afterCurl();
}

std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t n = size * count;
  if (t->cancelled_) return 0;
  t->client_->noteRead(*t);
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new head: interim (1xx) heads are skipped, the final one is kept.
    t->head_ = UpstreamHead{};
    auto rest = trimLine(line);
    auto space = rest.find(' ');
    if (space != std::string_view::npos) {
      rest = rest.substr(space + 1);
      auto code = rest.substr(0, 3);
      std::from_chars(code.data(), code.data() + code.size(), t->head_.status);
      if (rest.size() > 4) t->head_.reason = std::string(rest.substr(4));
    }
    // libcurl takes status lines it cannot read as well; such an answer
    // is no answer to pass on.
    if (t->head_.status < 100 || t->head_.status > 999) {
      t->badAnswer_ = "the relay's answer has no valid status line";
      return 0;
    }
    return n;
  }
  if (trimLine(line).empty()) {
    if (t->head_.status >= 200 && !t->headDone_) {
      t->headDone_ = true;
      if (t->events_.head) t->events_.head(t->head_);
      if (t->events_.afterHead) {
        auto it = t->client_->active_.find(t->easy_);
        if (it != t->client_->active_.end()) t->client_->headed_.push_back(it->second);
      }
    }
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->head_.headers.empty()) {
    t->head_.headers.back().second += " " + std::string(trimLine(line));
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t->head_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimLine(line.substr(colon + 1))));
  return n;
}

std::size_t CurlTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t n = size * count;
  if (t->cancelled_ || !t->events_.data) return 0;  // aborts the transfer
  if (n == 0) return 0;
  if (!t->headDone_) {
    t->badAnswer_ = "the relay's answer has no valid head";
    return 0;
  }
  t->client_->noteRead(*t);
  if (!t->events_.data(std::string_view(data, n))) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!t->cancelled_ && t->events_.delivered) t->events_.delivered();
  return n;
}

// ---- UpstreamClient ----

UpstreamClient::UpstreamClient(asio::io_context& io, std::size_t keepConnections)
    : io_(io), sockets_(std::make_unique<Sockets>(io)) {
  initHttpLibrary();
  CURLM* multi = curl_multi_init();
  multi_ = multi;
  if (!multi) return;
  // libcurl's own cache size follows the transfers in flight (four per
  // transfer): whenever a burst ends and few remain, it closes connections
  // the next burst has to open again. A fixed size keeps them.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(keepConnections));
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION,
                    +[](CURL* easy, curl_socket_t s, int what, void* userp, void*) -> int {
                      auto* self = static_cast<UpstreamClient*>(userp);
                      auto it = self->sockets_->watches.find(s);
                      if (it == self->sockets_->watches.end()) return 0;
                      auto& watch = it->second;
                      watch->want = what == CURL_POLL_REMOVE ? 0 : what;
                      if (what != CURL_POLL_REMOVE) {
                        void* transfer = nullptr;
                        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
                        if (transfer) static_cast<CurlTransfer*>(transfer)->socket_ = s;
                      }
                      // Back in libcurl's cache, or not yet waiting.
                      if (watch->want == 0) self->watchIdle(s, watch);
                      if (watch->want != 0 && !watch->dirty) {
                        watch->dirty = true;
                        self->sockets_->dirty.emplace_back(s, watch);
                      }
                      return 0;
                    });
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, +[](CURLM*, long ms, void* userp) -> int {
    static_cast<UpstreamClient*>(userp)->setTimer(ms);
    return 0;
  });
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

UpstreamClient::~UpstreamClient() { shutdown(); }

// libcurl's one timer. It is moved only when libcurl wants to be called
// earlier than the pending wake-up; a later or cancelled time is noted and
// picked up when the timer fires (libcurl takes an early call in its stride).
void UpstreamClient::setTimer(long ms) {
  using Clock = std::chrono::steady_clock;
  if (ms < 0) {
    curlDeadline_ = Clock::time_point::max();
    return;
  }
  if (ms == 0 && starting_) return;  // start() drives libcurl right away
  curlDeadline_ = Clock::now() + std::chrono::milliseconds(ms);
  if (timerPending_ && sockets_->timer.expiry() <= curlDeadline_) return;
  sockets_->timer.expires_at(curlDeadline_);
  waitTimer();
}

void UpstreamClient::waitTimer() {
  timerPending_ = true;
  const unsigned generation = ++timerGeneration_;
  sockets_->timer.async_wait([this, generation](const boost::system::error_code& ec) {
    if (generation != timerGeneration_) return;
    timerPending_ = false;
    if (ec || !multi_ || curlDeadline_ == std::chrono::steady_clock::time_point::max()) return;
    if (std::chrono::steady_clock::now() < curlDeadline_) {
      sockets_->timer.expires_at(curlDeadline_);
      waitTimer();
      return;
    }
    curlDeadline_ = std::chrono::steady_clock::time_point::max();
    act(CURL_SOCKET_TIMEOUT, 0);
  });
}

// Tells libcurl about `socket` (mask: CURL_CSELECT_* bits), then waits
// again on it for what libcurl still wants.
void UpstreamClient::act(std::intptr_t socket, int mask) {
  if (!multi_) return;
  const auto s = static_cast<curl_socket_t>(socket);
  int running = 0;
  ++depth_;
  curl_multi_socket_action(static_cast<CURLM*>(multi_), s, mask, &running);
  --depth_;
  afterCurl();
  if (s == CURL_SOCKET_TIMEOUT) return;
  auto it = sockets_->watches.find(s);
  if (it != sockets_->watches.end()) arm(s, it->second);
}

void UpstreamClient::afterCurl() {
  collectDone();
  auto dirty = std::move(sockets_->dirty);
  sockets_->dirty.clear();
  for (auto& [s, watch] : dirty) {
    watch->dirty = false;
    auto it = sockets_->watches.find(s);
    if (it != sockets_->watches.end() && it->second == watch) arm(s, watch);
  }
  // Records the TLS library read ahead and libcurl left there: the socket
  // has nothing more to say about them, so libcurl is told to read again,
  // for as long as each read hands over a piece (a record cut short waits
  // for the socket). One after the other here, not nested.
  auto read = std::move(readInTurn_);
  readInTurn_.clear();
  for (auto& t : read) {
    t->readInTurn_ = false;
    if (t->cancelled_ || t->paused_ || t->easy_ == nullptr || t->socket_ == CURL_SOCKET_BAD) continue;
    if (tlsHoldsUnreadBytes(t->tls_)) readAgain_.push_back(t->socket_);
  }
  if (readingAgain_) return;
  readingAgain_ = true;
  while (!readAgain_.empty()) {
    const auto s = readAgain_.back();
    readAgain_.pop_back();
    act(s, CURL_CSELECT_IN);
  }
  readingAgain_ = false;
  // After those reads: a head waits for the body pieces that were read
  // ahead with it, so that they leave in one write.
  if (!headed_.empty()) {
    auto headed = std::move(headed_);
    headed_.clear();
    for (auto& t : headed) {
      if (t->cancelled_ || t->easy_ == nullptr) continue;
      if (auto after = std::move(t->events_.afterHead)) after();
    }
  }
}

// Notes that libcurl handed over a piece of `transfer`'s answer in its
// current call.
void UpstreamClient::noteRead(CurlTransfer& transfer) {
  if (transfer.readInTurn_) return;
  if (!transfer.tlsLooked_) {
    transfer.tlsLooked_ = true;
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easyOf(transfer.easy_), CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
        info->backend == CURLSSLBACKEND_OPENSSL) {
      transfer.tls_ = info->internals;
    }
  }
  if (transfer.tls_ == nullptr) return;
  auto it = active_.find(transfer.easy_);
  if (it == active_.end()) return;
  transfer.readInTurn_ = true;
  readInTurn_.push_back(it->second);
}

void UpstreamClient::arm(std::intptr_t socket, const std::shared_ptr<void>& opaque) {
  const auto s = static_cast<curl_socket_t>(socket);
  auto watch = std::static_pointer_cast<Sockets::Watch>(opaque);
  const int want = watch->want;
  if (want == 0 || !multi_) return;
  bool waitedBefore = false;
  auto wait = [this, s, watch, &waitedBefore](tcp::socket::wait_type type, bool& waiting, int select) {
    if (waiting) {
      waitedBefore = true;
      return;
    }
    waiting = true;
    watch->socket.async_wait(type, [this, s, watch, &waiting, select](const boost::system::error_code& ec) {
      waiting = false;
      if (ec || !multi_) return;
      auto found = sockets_->watches.find(s);
      if (found == sockets_->watches.end() || found->second != watch) return;
      if (watch->want & (select == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT)) act(s, select);
    });
  };
  if (want == CURL_POLL_IN && watch->waitedForWrite && !watch->waitingIn && !watch->waitingOut) {
    watchForReadingOnly(*watch);
  }
  if (want & CURL_POLL_IN) wait(tcp::socket::wait_read, watch->waitingIn, CURL_CSELECT_IN);
  if (want & CURL_POLL_OUT) {
    watch->waitedForWrite = true;
    wait(tcp::socket::wait_write, watch->waitingOut, CURL_CSELECT_OUT);
  }
  // A wait begun now also sees what is already there: the loop checks the
  // socket's state when a wait is added. A wait begun earlier may only see
  // changes since, so what is already there (data libcurl left unread) is
  // found by asking the socket now. That costs a call per event, which the
  // usual case (each event's wait begun afresh) does without.
  if (!waitedBefore) return;
  int ask = 0;
  if (want & CURL_POLL_IN) ask |= kSocketReadable;
  if (want & CURL_POLL_OUT) ask |= kSocketWritable;
  const int ready = socketReadyNow(static_cast<std::intptr_t>(s), ask);
  if (ready != 0 && !watch->kicked) {
    const int select = ((ready & kSocketReadable) ? CURL_CSELECT_IN : 0) | ((ready & kSocketWritable) ? CURL_CSELECT_OUT : 0);
    watch->kicked = true;
    asio::post(io_, [this, s, watch, select] {
      watch->kicked = false;
      auto found = sockets_->watches.find(s);
      if (found != sockets_->watches.end() && found->second == watch) act(s, select);
    });
  }
}

void UpstreamClient::collectDone() {
  if (!multi_) return;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = active_.find(msg->easy_handle);
    if (it == active_.end()) continue;
    auto transfer = it->second;
    const CURLcode result = msg->data.result;
    if (sendAgainOnNewConnection(*transfer, result)) continue;
    std::string error;
    if (result != CURLE_OK) {
      error = transfer->badAnswer_.empty() ? transferErrorText(result, transfer->error_) : transfer->badAnswer_;
    } else if (!transfer->headDone_) {
      // libcurl lets a connection that closed inside the head pass.
      error = "the relay's answer ended before its head did";
    }
    auto done = std::move(transfer->events_.done);
    const bool cancelled = transfer->cancelled_;
    remove(*transfer);
    if (done && !cancelled) done(error.empty(), error);
  }
}

// A kept connection the relay closed or reset just as the request went out
// fails before a byte of the answer came. The request goes once more, on a
// new connection, rather than becoming the client's 502.
bool UpstreamClient::sendAgainOnNewConnection(CurlTransfer& transfer, int result) {
  if (transfer.cancelled_ || transfer.headDone_ || transfer.sentAgain_ || transfer.head_.status != 0) return false;
  if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) return false;
  CURL* e = easyOf(transfer.easy_);
  long connects = -1;
  if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK || connects != 0) return false;
  transfer.sentAgain_ = true;
  transfer.error_[0] = '\0';
  transfer.socket_ = CURL_SOCKET_BAD;  // another connection
  transfer.tls_ = nullptr;
  transfer.tlsLooked_ = false;
  CURLM* multi = static_cast<CURLM*>(multi_);
  curl_multi_remove_handle(multi, e);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  // Started by the timer libcurl sets for it.
  return curl_multi_add_handle(multi, e) == CURLM_OK;
}

// A new handle for every transfer: libcurl 7.88 keeps a pointer to the
// previous answer's last header in a handle across its transfers, and a
// folded header line at the start of the next answer then reads freed
// memory (found by tests/fuzz/relay_answer_fuzz.cpp). The connections
// stay in the multi handle's cache either way.
void* UpstreamClient::takeHandle() {
  CURL* e = curl_easy_init();
  if (!e) return nullptr;
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION,
                   +[](void* clientp, curlsocktype purpose, curl_sockaddr* address) -> curl_socket_t {
                     auto* self = static_cast<UpstreamClient*>(clientp);
                     if (purpose != CURLSOCKTYPE_IPCXN || address->socktype != SOCK_STREAM) return CURL_SOCKET_BAD;
                     if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
                     auto watch = std::make_shared<Sockets::Watch>(self->io_);
                     boost::system::error_code ec;
                     watch->socket.open(address->family == AF_INET ? tcp::v4() : tcp::v6(), ec);
                     if (ec) return CURL_SOCKET_BAD;
                     watch->v6 = address->family == AF_INET6;
                     const auto s = static_cast<curl_socket_t>(watch->socket.native_handle());
                     self->sockets_->watches[s] = watch;
                     return s;
                   });
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, +[](void* clientp, curl_socket_t s) -> int {
    auto* self = static_cast<UpstreamClient*>(clientp);
    auto it = self->sockets_->watches.find(s);
    if (it == self->sockets_->watches.end()) return 0;
    boost::system::error_code ec;
    it->second->want = 0;
    it->second->socket.close(ec);
    self->sockets_->watches.erase(it);
    self->scheduleWarm();
    return 0;
  });
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  // A kept connection is used for as long as the relay keeps it (libcurl
  // would drop one idle for two minutes and make the next request pay for a
  // new one); TCP keep-alive finds one that died on the way.
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 24L * 3600);
  // Memory per open stream: the buffer libcurl copies a TLS request into is
  // 64 KiB unless told otherwise, kept for the handle's life; the smallest
  // it takes (16 KiB) holds a whole request head, and a larger body goes
  // in pieces. The buffer an answer is read into is 16 KiB unless told
  // otherwise, held while the answer lasts; a stream's events are far
  // smaller, and a larger answer is read in pieces of 4 KiB (about 10 KiB
  // less per open stream). Quiet TLS connections release their buffers
  // (platform/tls_library.h).
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 16L * 1024);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 4L * 1024);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* sslContext, void*) -> CURLcode {
    tuneTlsContext(sslContext);
    return CURLE_OK;
  });
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  return e;
}

void UpstreamClient::giveBack(void* easy) { curl_easy_cleanup(easyOf(easy)); }

std::size_t UpstreamClient::active() const { return active_.size(); }

// ---- the warm connection ----

void UpstreamClient::keepWarm(const std::string& origin) {
  if (origin == warmOrigin_) return;
  warmOrigin_ = origin;
  if (!origin.empty()) scheduleWarm();
}

// A connection in libcurl's cache waits with nobody reading it: libcurl
// learns that the relay closed it only when it next tries to use it. The
// loop waits for that here, so that a live connection can take its place
// before a request needs one.
void UpstreamClient::watchIdle(std::intptr_t socket, const std::shared_ptr<void>& opaque) {
  auto watch = std::static_pointer_cast<Sockets::Watch>(opaque);
  if (warmOrigin_.empty() || watch->idleWatched || watch->closed || !multi_) return;
  watch->idleWatched = true;
  const auto s = static_cast<curl_socket_t>(socket);
  watch->socket.async_wait(tcp::socket::wait_read, [this, s, watch](const boost::system::error_code& ec) {
    watch->idleWatched = false;
    if (ec || !multi_) return;
    auto found = sockets_->watches.find(s);
    if (found == sockets_->watches.end() || found->second != watch || watch->want != 0) return;
    // The relay closed it (or wrote what no request asked for): it is
    // no connection to keep.
    watch->closed = true;
    scheduleWarm();
  });
}

bool UpstreamClient::needsWarm() const {
  if (warmOrigin_.empty() || !multi_ || !active_.empty()) return false;
  for (const auto& [s, watch] : sockets_->watches) {
    if (!watch->closed) return false;
  }
  return true;
}

void UpstreamClient::scheduleWarm() {
  if (warmPending_ || !needsWarm()) return;
  warmPending_ = true;
  const auto at = std::max(std::chrono::steady_clock::now() + kWarmDelay, lastWarm_ + kWarmInterval);
  sockets_->warmTimer.expires_at(at);
  sockets_->warmTimer.async_wait([this](const boost::system::error_code& ec) {
    warmPending_ = false;
    if (ec || !needsWarm()) return;
    lastWarm_ = std::chrono::steady_clock::now();
    UpstreamRequest request;
    request.method = "HEAD";
    request.url = warmOrigin_ + "/";
    UpstreamEvents events;
    // Whatever the relay answers, the connection stays in the cache; a
    // failure is tried again after kWarmInterval, when still needed.
    events.done = [this](bool, const std::string&) { asio::post(io_, [this] { scheduleWarm(); }); };
    start(std::move(request), std::move(events));
  });
}

std::shared_ptr<UpstreamTransfer> UpstreamClient::failLater(std::shared_ptr<CurlTransfer> t, std::string error) {
  asio::post(io_, [t, error = std::move(error)] {
    if (auto done = std::move(t->events_.done)) done(false, error);
  });
  return t;
}

std::shared_ptr<UpstreamTransfer> UpstreamClient::start(UpstreamRequest request, UpstreamEvents events) {
  auto t = std::make_shared<CurlTransfer>(*this, std::move(request), std::move(events));
  if (!multi_) return failLater(t, kGatewayStopping);
  if (auto name = headerBreakingLine(t->request_.headers)) {
    return failLater(t, "the request header " + *name + " holds a line break or NUL character, so the request was not sent");
  }
  void* handle = takeHandle();
  if (!handle) return failLater(t, "cannot create an HTTP client");
  CURL* e = easyOf(handle);
  t->easy_ = handle;
  const UpstreamRequest& r = t->request_;
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  applyClientPolicy(e, r.url, ClientPolicy{}, t->error_);
  // Options a request sets only sometimes are set either way (a handle
  // sent again on a new connection keeps its own).
  curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 0L);
  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET" || r.sendBody) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (r.sendBody && r.method != "HEAD") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  }
  // curl adds Accept, Content-Type (for bodies) and Expect headers of its
  // own unless told not to (an entry of the name without a value, which
  // it does not send); the relay must see only what the client sent.
  t->headerList_ = curl_slist_append(t->headerList_, "Accept:");
  t->headerList_ = curl_slist_append(t->headerList_, "Content-Type:");
  t->headerList_ = curl_slist_append(t->headerList_, "Expect:");
  // The headers go as few entries, their lines joined (checked above for
  // line breaks of their own): curl formats each entry into the request
  // with a printf of its own, which cost more than the rest of the head.
  // A header without a value is an entry of its own ("Name;").
  std::string lines;
  auto flush = [&] {
    if (lines.empty()) return;
    t->headerList_ = curl_slist_append(t->headerList_, lines.c_str());
    lines.clear();
  };
  for (const auto& [name, value] : r.headers) {
    if (value.empty()) {
      flush();
      t->headerList_ = curl_slist_append(t->headerList_, (name + ";").c_str());
      continue;
    }
    if (!lines.empty()) lines += "\r\n";
    lines += name;
    lines += ": ";
    lines += value;
  }
  flush();
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList_);
  HeaderList().swap(t->request_.headers);  // copied into the list: not kept for a long stream

  active_[handle] = t;
  starting_ = depth_ == 0;
  CURLMcode mc = curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
  starting_ = false;
  if (mc == CURLM_OK && depth_ == 0) {
    // Started now rather than on the timer libcurl just asked for: a reused
    // connection carries the request within this turn of the loop.
    act(CURL_SOCKET_TIMEOUT, 0);
  }
  if (mc != CURLM_OK) {
    active_.erase(handle);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    t->easy_ = nullptr;
    giveBack(handle);
    return failLater(t, curl_multi_strerror(mc));
  }
  return t;
}

void UpstreamClient::remove(CurlTransfer& transfer) {
  void* handle = transfer.easy_;
  if (!handle || !multi_) return;
  CURL* e = easyOf(handle);
  // Removing an unfinished transfer closes its connection; a finished one
  // leaves the connection in the cache for the next request.
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), e);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_PRIVATE, nullptr);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  transfer.easy_ = nullptr;
  transfer.events_ = {};
  giveBack(handle);
  active_.erase(handle);  // may end `transfer`'s life: last
}

void UpstreamClient::shutdown() {
  warmOrigin_.clear();
  sockets_->warmTimer.cancel();
  if (!multi_) return;
  headed_.clear();
  readInTurn_.clear();
  readAgain_.clear();
  auto active = std::move(active_);
  for (auto& [handle, t] : active) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), easyOf(handle));
    curl_easy_cleanup(easyOf(handle));
    t->easy_ = nullptr;
    t->events_ = {};
  }
  curl_multi_cleanup(static_cast<CURLM*>(multi_));  // closes the cached connections
  multi_ = nullptr;
  sockets_->timer.cancel();
  boost::system::error_code ec;
  for (auto& [s, watch] : sockets_->watches) watch->socket.close(ec);
  sockets_->watches.clear();
}

}  // namespace qv
