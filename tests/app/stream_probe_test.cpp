// The connection test's streamed request against relays that answer
// badly: one that holds the stream open without answer text (pings, silence
// after the head) is a time-out naming the limit; an answer head too large
// to read is an error about the head.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "configurator/connection_check.h"
#include "relay/stream_probe.h"
#include "testing/fake_server.h"
#include "testing/raw_upstream.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

ConnectionTestResult classify(const ExchangeOutcome& outcome) {
  ConnectionTestResult r;
  classifyExchange(r, outcome, false, "");
  return r;
}

StreamProbeRequest probe(const std::string& origin) {
  return {origin + "/v1/messages", {{"Content-Type", "application/json"}}, R"({"stream":true})", 1000ms};
}

TEST(StreamProbe, PingsWithoutTextAreATimeoutNamingTheLimit) {
  FakeServer relay;
  auto release = std::make_shared<std::atomic<bool>>(false);
  relay.server().Post("/v1/messages", [release](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [release](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 10 && !*release; ++i) {
        const std::string ping = "event: ping\ndata: {\"type\":\"ping\"}\n\n";
        if (!sink.write(ping.data(), ping.size())) return false;
        std::this_thread::sleep_for(300ms);
      }
      sink.done();
      return true;
    });
  });
  const auto outcome = sendStreamProbe(probe(relay.origin()));
  *release = true;
  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(outcome.cutOff);
  auto r = classify(outcome);
  EXPECT_EQ(r.Status, "timeout");
  EXPECT_EQ(r.Message, "中转站在 1 秒内没有返回回答内容（超时）（HTTP 200）");
  EXPECT_EQ(r.Message.find("ping"), std::string::npos);
}

TEST(StreamProbe, SilenceAfterTheHeadIsATimeout) {
  RawUpstream relay("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
  auto r = classify(sendStreamProbe(probe(relay.origin())));
  EXPECT_EQ(r.Status, "timeout");
  EXPECT_NE(r.Message.find("1 秒内"), std::string::npos) << r.Message;
}

TEST(StreamProbe, AnOversizedHeadIsAHeaderError) {
  // One line longer than the HTTP library reads, and many lines together.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'a') + "\r\n";
  for (const std::string& filler : {"X-Filler: " + std::string(100 * 1024, 'a') + "\r\n", many}) {
    RawUpstream relay("HTTP/1.1 200 OK\r\n" + filler + "Content-Type: text/event-stream\r\nContent-Length: 2\r\n\r\nok");
    const auto outcome = sendStreamProbe(probe(relay.origin()));
    EXPECT_EQ(outcome.failure, ExchangeOutcome::Failure::Header) << outcome.error;
    auto r = classify(outcome);
    EXPECT_EQ(r.Status, "relay_error");
    EXPECT_NE(r.Message.find("回答的头部"), std::string::npos) << r.Message;
  }
}

}  // namespace
}  // namespace qv::testing
