// Forwarding one request to the relay and relaying its answer back, the way
// a reverse proxy does: the relay sees the client's request with the
// gateway's credentials, the client sees the relay's answer as it streams.
#pragma once

#include <string>

#include <httplib.h>

#include "gateway/target_url.h"
#include "gateway/upstream_client.h"

namespace qv {

// The request headers to send to the relay: the client's, without
// hop-by-hop headers (and those named in "Connection"), "Host",
// "Content-Length", "Accept-Encoding" and "Expect"; "Authorization" set to
// "Bearer <apiKey>" when the key is not empty; the client address appended
// to "X-Forwarded-For".
HeaderList forwardedRequestHeaders(const httplib::Request& req, const std::string& apiKey);

// Sends the request (with `body` in place of the client's) to the target and
// fills `res` with the relay's status and headers and a provider that
// streams the relay's body to the client, each piece flushed at once. When
// no answer arrives, `res` becomes 502 "转发至中转站失败: <error>".
void forwardRequest(UpstreamClient& upstream, const TargetURL& target, const std::string& apiKey,
                    const httplib::Request& req, std::string body, httplib::Response& res);

// The gateway's own answers: the message and a line feed, as plain text.
void plainTextAnswer(httplib::Response& res, int status, const std::string& message);

}  // namespace qv
