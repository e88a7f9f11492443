// The Windows build of the tests has no TLS server library (its HTTP
// library is Schannel's client side only): the front is the plain server.
#include "support/tls_front.h"

namespace qv::testing {

struct TlsFront::State {
  int backendPort = 0;
};

TlsFront::TlsFront(int backendPort) : state_(std::make_shared<State>()) { state_->backendPort = backendPort; }
TlsFront::~TlsFront() = default;
std::string TlsFront::origin() const { return "http://127.0.0.1:" + std::to_string(state_->backendPort); }

void trustTestAuthority() {}
std::string testAuthorityFile() { return {}; }

}  // namespace qv::testing
