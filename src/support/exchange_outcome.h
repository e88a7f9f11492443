// How one streamed request to a model API went, as the connection test sees
// it: the transport failure, or the answer's status and beginning, and when
// each part of it arrived. Filled by the relay side (relay/stream_probe.h),
// read by the configurator's classification (configurator/connection_check.h).
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct ExchangeOutcome {
  enum class Failure {
    None,     // a response arrived (see status)
    DNS,      // the host name could not be resolved
    Refused,  // nobody listens there
    TLS,      // the secure connection failed (certificate, handshake)
    Timeout,  // the limit passed before an answer began
    Header,   // the answer's head could not be read (larger than we read)
    Other,    // anything else; see error
  };
  Failure failure = Failure::None;
  std::string error;  // the HTTP library's text when something failed; never holds the key
  int status = 0;
  std::string contentType;
  std::string body;       // the first 64 KiB of the answer
  bool textSeen = false;  // a piece of answer text arrived in the stream
  bool cutOff = false;    // the limit ended the answer before its end
  std::int64_t limitMs = 0;  // the exchange's limit
  std::int64_t connectMs = 0;
  std::int64_t firstByteMs = 0;
  std::int64_t firstTokenMs = 0;
  std::int64_t totalMs = 0;
};

}  // namespace qv
