// A TLS front for the fake relays: accepts TLS connections on an ephemeral
// loopback port with a certificate from the tests' throw-away authority
// (tests/testing/tls/), and pipes each one to a plain server on another
// loopback port, byte for byte both ways. A close on either side closes
// the other, so a relay that closes a kept connection, answers with a bad
// head or stays silent behaves over TLS as it does in plain text.
//
// The Windows build of the tests has no TLS server of its own: there a
// helper on the host makes the front (tls_front_windows.cpp), and without
// it the front is the plain server itself (origin() is then http://).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qv::testing {

class TlsFront {
 public:
  // `recordBytes` > 0: what the plain server sends goes out in TLS records
  // of at most that many bytes, many of them in one segment, as a relay
  // that writes small pieces quickly sends them; 0: one record per piece
  // read from it. (The Windows helper ignores it.)
  explicit TlsFront(int backendPort, std::size_t recordBytes = 0);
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
