// The Windows build of the tests has no TLS server library (its HTTP
// library is Schannel's client side only). Under scripts/test-windows.sh a
// helper on the host (tests/windows/tls_front.py, its control port in
// QV_TEST_TLS_FRONT_PORT) makes each front: this side names the plain fake's
// port on a control connection, gets the TLS port back and keeps the
// connection open for the front's life. Without the helper the front is the
// plain server itself.
#include <cstdlib>
#include <string>

#include "net/client_policy.h"
#include "testing/loopback_socket.h"
#include "testing/tls_front.h"

namespace qv::testing {

struct TlsFront::State {
  int backendPort = 0;
  int tlsPort = 0;
  SocketHandle control = kNoSocket;
};

TlsFront::TlsFront(int backendPort, std::size_t) : state_(std::make_shared<State>()) {
  state_->backendPort = backendPort;
  const char* helper = std::getenv("QV_TEST_TLS_FRONT_PORT");
  if (helper == nullptr || *helper == '\0') return;
  const SocketHandle control = openTcpSocket();
  if (!connectLoopback(control, std::atoi(helper)) || !sendAll(control, std::to_string(backendPort) + "\n")) {
    closeSocket(control);
    return;
  }
  std::string answer;
  char buffer[32];
  while (answer.find('\n') == std::string::npos && readableWithin(control, std::chrono::seconds(10))) {
    const long n = receiveSome(control, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const int port = std::atoi(answer.c_str());
  if (port <= 0) {
    closeSocket(control);
    return;
  }
  state_->control = control;
  state_->tlsPort = port;
}

TlsFront::~TlsFront() {
  if (state_->control != kNoSocket) closeSocket(state_->control);
}

// The certificate names localhost and 127.0.0.1; Schannel matches only the
// name.
std::string TlsFront::origin() const {
  if (state_->tlsPort > 0) return "https://localhost:" + std::to_string(state_->tlsPort);
  return "http://127.0.0.1:" + std::to_string(state_->backendPort);
}

// The tests run under Wine, which sees the host's files on drive Z:.
std::string testAuthorityFile() { return std::string("Z:") + QV_TEST_TLS_DIR + "/ca.pem"; }

void trustTestAuthority() {
  static const bool once = [] {
    trustAuthoritiesForTesting(testAuthorityFile());
    return true;
  }();
  (void)once;
}

}  // namespace qv::testing
