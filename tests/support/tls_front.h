// A TLS front for the fake relays: accepts TLS connections on an ephemeral
// loopback port with a certificate from the tests' throw-away authority
// (tests/support/tls/), and pipes each one to a plain server on another
// loopback port, byte for byte both ways. A close on either side closes
// the other, so a relay that closes a kept connection, answers with a bad
// head or stays silent behaves over TLS as it does in plain text.
//
// Where the tests' libraries have no TLS server (the Windows build), the
// front is the plain server itself: origin() is its http:// origin.
#pragma once

#include <memory>
#include <string>

namespace qv::testing {

class TlsFront {
 public:
  explicit TlsFront(int backendPort);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // "https://127.0.0.1:<port>" (see above for the Windows build).
  std::string origin() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Makes every request of this test process trust the tests' authority
// (and only it), through the client policy's test-only setting.
void trustTestAuthority();

// The authority's certificate (PEM).
std::string testAuthorityFile();

}  // namespace qv::testing
