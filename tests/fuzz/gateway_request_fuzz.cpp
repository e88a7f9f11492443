// Raw bytes as a client would send them to the gateway, read the way its
// connections read them: fed to the request reader in pieces of varying
// size, one request after another, admitting each head with a small body
// cap. Whatever comes, the reader must end every request with a request
// or with a refusal whose status is one the server answers with, consume
// no more than it was given, and never hold a body above the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/request_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qv::HttpLimits limits;
  limits.maxRequestLine = 256;
  limits.maxHeaderLine = 256;
  limits.maxHeaderBytes = 1024;
  limits.maxHeaders = 16;
  limits.maxBody = 4096;
  // The first byte picks how the bytes arrive: in pieces of 1 to 16 bytes.
  const std::size_t step = (data[0] & 15) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string pending;
  std::size_t fed = 0;
  for (int requests = 0; requests < 64; ++requests) {
    qv::RequestReader reader(limits);
    for (;;) {
      if (!pending.empty()) {
        const std::size_t used = reader.feed(pending);
        check(used <= pending.size());
        pending.erase(0, used);
      }
      const auto state = reader.state();
      if (state == qv::RequestReader::State::Admit) {
        check(!reader.head().method.empty());
        check(reader.head().target.starts_with("/"));
        reader.acceptBody(limits.maxBody);
        continue;
      }
      if (state == qv::RequestReader::State::Failed) {
        const int status = reader.failureStatus();
        check(status == 400 || status == 413 || status == 414 || status == 431);
        return 0;  // the server answers and closes
      }
      if (state == qv::RequestReader::State::Done) {
        check(reader.body().size() <= limits.maxBody);
        break;  // the next request reads what is left
      }
      // Head or Body: the reader never holds more than its limits allow
      // while waiting for bytes.
      if (state == qv::RequestReader::State::Head) {
        check(pending.size() <= limits.maxRequestLine + limits.maxHeaderBytes + 2 * (limits.maxHeaders + 2) + step);
      }
      if (fed == input.size()) return 0;  // the client stopped sending
      const std::size_t n = std::min(step, input.size() - fed);
      pending.append(input.substr(fed, n));
      fed += n;
    }
  }
  return 0;
}
