// Forwarding one request to the relay and relaying its answer back, the way
// a reverse proxy does: the relay sees the client's request with the
// gateway's credentials, the client sees the relay's answer as it streams.
#pragma once

#include <memory>
#include <string>

#include "http/loopback_server.h"
#include "net/url.h"
#include "net/upstream_client.h"

namespace qv {

// The request headers to send to the relay: the client's, without
// hop-by-hop headers (and those named in "Connection"), "Host",
// "Content-Length", "Accept-Encoding" and "Expect"; "Authorization" set to
// "Bearer <apiKey>" when the key is not empty; the client address appended
// to "X-Forwarded-For".
HeaderList forwardedRequestHeaders(const RequestHead& head, const std::string& peerAddress,
                                   const std::string& apiKey);

// The relay's answer headers to pass back: all of them, in order, but the
// hop-by-hop ones (and those named in "Connection") and "Content-Length",
// whose value is returned in `length` when it is a valid number.
HeaderList returnedAnswerHeaders(const HeaderList& relayHeaders, std::optional<std::uint64_t>& length);

// Sends the exchange's request (with `body` in place of the client's) to the
// target and relays the answer: status, reason and headers as the relay sent
// them, then each piece of the body the moment it arrives. A client that
// leaves cancels the transfer; a client that reads slowly pauses it. When no
// answer arrives the client gets 502 "转发至中转站失败: <error>"; a transfer
// that breaks after its head ends the answer with the break visible.
void forwardRequest(UpstreamClient& upstream, const TargetURL& target, const std::string& apiKey,
                    const std::shared_ptr<HttpExchange>& exchange, std::string body);

}  // namespace qv
