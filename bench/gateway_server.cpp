// The gateway alone, as the program runs it, for the benchmark: forwards to
// the given upstream with the key "sk-bench" and one model mapping.
//
//   bench_gateway <upstream origin> <port> [CA file]
//       port 0: any free port (printed); the CA file: the certificate
//       authority of the benchmark's TLS relay stand-in, trusted instead
//       of the system's store (the client policy's test-only setting)
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gateway/gateway_config.h"
#include "gateway/gateway_server.h"
#include "net/client_policy.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gateway <upstream origin> [port]\n");
    return 2;
  }
  if (argc > 3) qv::trustAuthoritiesForTesting(argv[3]);
  qv::GatewayConfigStore store;
  store.replace({argv[1], "sk-bench", {{"claude-sonnet-4-5", "bench-model"}}});
  auto server = qv::GatewayServer::start(store, "127.0.0.1", argc > 2 ? std::stoi(argv[2]) : 0);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%d\n", (*server)->port());
  std::fflush(stdout);
  for (;;) ::pause();
}
