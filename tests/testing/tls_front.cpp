#include "testing/tls_front.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "net/client_policy.h"
#include "testing/loopback_socket.h"

namespace qv::testing {

std::string testAuthorityFile() { return std::string(QV_TEST_TLS_DIR) + "/ca.pem"; }

void trustTestAuthority() {
  static std::once_flag once;
  std::call_once(once, [] { trustAuthoritiesForTesting(testAuthorityFile()); });
}

struct TlsFront::State {
  int backendPort = 0;
  std::size_t recordBytes = 0;
  int port = 0;
  SSL_CTX* ctx = nullptr;
  SocketHandle listener = kNoSocket;
  std::thread acceptor;
  std::mutex mu;
  std::vector<SocketHandle> open;  // both ends of every pipe
  std::vector<std::thread> pipes;
  bool stopping = false;

  bool writeRecords(SSL* ssl, std::string_view data) const {
    const std::size_t step = recordBytes > 0 ? recordBytes : data.size();
    for (std::size_t at = 0; at < data.size(); at += step) {
      const auto piece = data.substr(at, step);
      if (SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0) return false;
    }
    return true;
  }

  // Moves bytes both ways until either side ends.
  void pipe(SocketHandle client, SocketHandle backend) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      char buffer[16 * 1024];
      for (;;) {
        // What OpenSSL already holds is read before waiting on the socket.
        pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(fds, 2, -1) <= 0) break;
        if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) {
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
            break;
          }
          if (!sendAll(backend, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          const long n = receiveSome(backend, buffer, sizeof buffer);
          if (n < 0) {
            // A reset relay: the client's connection ends the same way.
            resetOnClose(client);
            break;
          }
          if (n == 0) {
            SSL_shutdown(ssl);
            break;
          }
          if (!writeRecords(ssl, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        }
      }
    }
    SSL_free(ssl);
    std::lock_guard lock(mu);
    // Closed here only while the front runs; at its end the destructor
    // closes what is left.
    if (!stopping) {
      for (auto it = open.begin(); it != open.end();) {
        if (*it == client || *it == backend) it = open.erase(it);
        else ++it;
      }
      closeSocket(client);
      closeSocket(backend);
    }
  }
};

TlsFront::TlsFront(int backendPort, std::size_t recordBytes) : state_(std::make_shared<State>()) {
  auto& s = *state_;
  s.backendPort = backendPort;
  s.recordBytes = recordBytes;
  s.ctx = SSL_CTX_new(TLS_server_method());
  const std::string dir = QV_TEST_TLS_DIR;
  if (s.ctx == nullptr || SSL_CTX_use_certificate_chain_file(s.ctx, (dir + "/relay.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(s.ctx, (dir + "/relay.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load the test relay's certificate");
  }
  s.listener = openTcpSocket();
  s.port = bindLoopback(s.listener, 64);
  if (s.port == 0) throw std::runtime_error("cannot bind a loopback port");
  s.acceptor = std::thread([state = state_] {
    for (;;) {
      const SocketHandle client = acceptSocket(state->listener);
      if (client == kNoSocket) return;
      std::lock_guard lock(state->mu);
      if (state->stopping) {
        closeSocket(client);
        return;
      }
      const SocketHandle backend = openTcpSocket();
      if (!connectLoopback(backend, state->backendPort)) {
        closeSocket(backend);
        closeSocket(client);
        continue;
      }
      state->open.push_back(client);
      state->open.push_back(backend);
      state->pipes.emplace_back([state, client, backend] { state->pipe(client, backend); });
    }
  });
}

TlsFront::~TlsFront() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    for (SocketHandle fd : s.open) shutdownBoth(fd);
  }
  const SocketHandle wake = openTcpSocket();
  connectLoopback(wake, s.port);
  s.acceptor.join();
  closeSocket(wake);
  closeSocket(s.listener);
  for (auto& t : s.pipes) t.join();
  for (SocketHandle fd : s.open) closeSocket(fd);
  SSL_CTX_free(s.ctx);
}

std::string TlsFront::origin() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

}  // namespace qv::testing
