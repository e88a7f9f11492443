// The connection test of a configured tool ("检测"): the request the tool
// itself would send, the result record, and the plain reason with its fix
// for every way a test can end. The exchange itself and the ledger lookup
// are the caller's (the application object), which owns the relay client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "configurator/effective_config.h"
#include "configurator/overrides.h"
#include "support/exchange_outcome.h"
#include "support/json.h"

namespace qv {

struct ConnectionTimings {
  std::int64_t ConnectMs = 0;
  std::int64_t FirstByteMs = 0;
  std::int64_t FirstTokenMs = 0;
  std::int64_t TotalMs = 0;

  static constexpr auto jsonFields() {
    return std::tuple{field("connect_ms", &ConnectionTimings::ConnectMs),
                      field("first_byte_ms", &ConnectionTimings::FirstByteMs),
                      field("first_token_ms", &ConnectionTimings::FirstTokenMs),
                      field("total_ms", &ConnectionTimings::TotalMs)};
  }
};

struct LedgerProof {
  bool Found = false;
  double Cost = 0;

  static constexpr auto jsonFields() {
    return std::tuple{field("found", &LedgerProof::Found), field("cost", &LedgerProof::Cost)};
  }
};

// Result classes.
inline constexpr const char* kTestOK = "ok";
inline constexpr const char* kTestNotConfigured = "not_configured";
inline constexpr const char* kTestOverridden = "overridden";
inline constexpr const char* kTestRestartNeeded = "restart_needed";
inline constexpr const char* kTestNetwork = "network";
inline constexpr const char* kTestGatewayDown = "gateway_not_running";
inline constexpr const char* kTestGatewayPortTaken = "gateway_port_taken";
inline constexpr const char* kTestAuth = "auth";
inline constexpr const char* kTestModel = "model";
inline constexpr const char* kTestBalance = "balance";
inline constexpr const char* kTestRateLimited = "rate_limited";
inline constexpr const char* kTestWrongAddress = "wrong_address";
inline constexpr const char* kTestRelayError = "relay_error";
inline constexpr const char* kTestTimeout = "timeout";

struct ConnectionTestResult {
  std::string ID;
  std::string Status;
  std::string Message;
  std::string Fix;
  // "none", "reconfigure", "restart", "switch_key", "choose_model", "redeem", "support"
  std::string Action;
  std::string Protocol;
  std::string BaseURL;
  std::string KeyMasked;
  std::string Model;
  std::vector<ConfigOverride> Overrides;
  ConnectionTimings Timings;
  int HTTPStatus = 0;
  std::string RelayMessage;
  std::optional<LedgerProof> Ledger;
  // The "model" class: the models the key does serve, for the card to
  // offer in the model's place.
  std::vector<std::string> Models;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &ConnectionTestResult::ID),
        field("status", &ConnectionTestResult::Status),
        field("message", &ConnectionTestResult::Message),
        field("fix", &ConnectionTestResult::Fix),
        field("action", &ConnectionTestResult::Action),
        field("protocol", &ConnectionTestResult::Protocol),
        field("base_url", &ConnectionTestResult::BaseURL),
        field("key_masked", &ConnectionTestResult::KeyMasked),
        field("model", &ConnectionTestResult::Model),
        field("overrides", &ConnectionTestResult::Overrides),
        field("timings", &ConnectionTestResult::Timings),
        field("http_status", &ConnectionTestResult::HTTPStatus),
        field("relay_message", &ConnectionTestResult::RelayMessage),
        field("ledger", &ConnectionTestResult::Ledger),
        field("models", &ConnectionTestResult::Models, Omit::Empty),
    };
  }
};

// The request the tool sends for a one-word prompt: its protocol, its
// header for the key, the headers it names itself with, its model,
// streamed, at most 16 output tokens.
struct ToolRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
ToolRequest buildToolRequest(const EffectiveConfig& config, const Tool& tool);

// Sets Status, HTTPStatus, RelayMessage and the texts from the outcome.
// `viaGateway`: the request went to the local gateway (a refused connection
// then means the gateway is not running). `proxyVariable`: the name of a
// proxy variable that is set, or "".
void classifyExchange(ConnectionTestResult& result, const ExchangeOutcome& outcome, bool viaGateway,
                      const std::string& proxyVariable);

// The port of an "http://host:port[/...]" address, "" when it names none.
std::string portOfURL(const std::string& url);

// Fills Message, Fix and Action for the result's Status. `detail` is put
// into the message where the class has one (the overriding setting, the
// model the key does serve, the network error, the refused address, the
// program holding the gateway's port).
void describeResult(ConnectionTestResult& result, const std::string& detail);

}  // namespace qv
