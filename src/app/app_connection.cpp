// The connection test ("检测") of configured tools: read back what the tool
// will use, look for what overrides it, send the one small request the tool
// would send, explain the outcome, and in account mode find the request in
// the relay's ledger.
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "app/app.h"
#include "configurator/connection_check.h"
#include "configurator/engine.h"
#include "gateway/background_gateway.h"
#include "gateway/gateway_config.h"
#include "platform/local_time.h"
#include "platform/process_control.h"
#include "process/running_since.h"
#include "relay/client.h"
#include "relay/http_client.h"
#include "relay/session_state.h"
#include "relay/stream_probe.h"
#include "support/strings.h"
#include "tools/tools.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The whole test of one tool, ledger included.
constexpr milliseconds kTestLimit{20000};
// How long the ledger is searched for the request after it succeeded.
constexpr milliseconds kLedgerWait{10000};
// Sleep between two ledger queries. The search also gives up once one more pause would reach its
// deadline.
constexpr milliseconds kLedgerPause{1500};
// Clocks of the relay and of this machine may differ a little.
constexpr std::int64_t kLedgerSlackSeconds = 120;

// Gives the name of the first variable that holds more than blanks, not its value, and "" when
// none does. The upper-case HTTPS name is looked at first.
std::string proxyVariableSet(const Platform& platform) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    if (auto v = platform.getEnv(name); v && !trimSpace(*v).empty()) return name;
  }
  return "";
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March, so
// the leap day falls at the end of a year and needs no case of its own. For 1970-01-01: y becomes
// 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first to land in the 400-year
  // era below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. The -3 wraps in unsigned arithmetic and the sum
  // wraps back to the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Unix seconds of a relay time stamp: "YYYY-MM-DD[T ]hh:mm:ss[.fff][Z|±hh:mm]"
// (without a zone: UTC). nullopt when it has another shape.
std::optional<std::int64_t> parseRelayTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  int used = 0;
  // %n stores how much text was consumed but isn't counted in the result, hence 7 for eight
  // targets.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) != 7) return std::nullopt;
  if (sep != 'T' && sep != ' ') return std::nullopt;
  std::int64_t t = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  std::string_view rest = std::string_view(text).substr(used);
  // Fractions of a second are dropped, which leaves the zone, if there is one, at the front of
  // rest.
  while (!rest.empty() && (rest.front() == '.' || std::isdigit(static_cast<unsigned char>(rest.front()))))
    rest.remove_prefix(1);
  // "Z" or no zone leaves t as UTC. An offset is taken off to get there: 08:00:00+08:00 loses
  // 28800 seconds and becomes 00:00:00 UTC.
  if (rest.size() >= 6 && (rest[0] == '+' || rest[0] == '-')) {
    const int oh = (rest[1] - '0') * 10 + (rest[2] - '0');
    const int om = (rest[4] - '0') * 10 + (rest[5] - '0');
    t -= (rest[0] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  }
  return t;
}

std::string localDate(std::time_t when) {
  std::tm local = localTime(when);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

std::string formatCost(double cost) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", cost);
  std::string text = buf;
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  // Keep at least four decimals, so "$0.0001" reads as money.
  while (text.size() - text.find('.') - 1 < 4) text += '0';
  return "$" + text;
}

// Finds the test request among the key's newest usage rows.
std::optional<LedgerProof> findInLedger(Client& api, const std::string& key, const std::string& model,
                                        bool modelMapped, std::int64_t sentAt, Clock::time_point deadline) {
  auto keys = api.ListAPIKeys();
  // nullopt means the search could not be made (no key list, or the key isn't in it); a proof with
  // false means it ran and found nothing in time.
  if (!keys || !*keys) return std::nullopt;
  std::int64_t keyID = 0;
  for (const auto& k : **keys)
    if (k.Key == key) keyID = k.ID;
  if (keyID == 0) return std::nullopt;
  UsageQuery query;
  query.Page = 1;
  query.PageSize = 20;
  query.APIKeyID = keyID;
  // Starts a day early, since the relay's calendar date may differ from this machine's local one.
  query.StartDate = localDate(static_cast<std::time_t>(sentAt - 86400));
  for (;;) {
    // A failed query counts like an empty page: it is tried again until the time is up.
    if (auto page = api.QueryUsage(query)) {
      for (const auto& item : page->Items) {
        auto at = parseRelayTime(item.CreatedAt);
        // Rows older than the request, less the clock slack, belong to earlier use of the key. A
        // row whose time can't be parsed is skipped too.
        if (!at || *at < sentAt - kLedgerSlackSeconds) continue;
        // Behind the gateway the ledger may show another model name than the tool's file, so the
        // name is compared only for direct requests.
        if (!modelMapped && !model.empty() && item.Model != model) continue;
        // The charge is the actual cost where the relay reports one.
        return LedgerProof{true, item.ActualCost.value_or(item.Cost)};
      }
    }
    // Checked after the query, so at least one is made however little time is left.
    if (Clock::now() + kLedgerPause >= deadline) return LedgerProof{false, 0};
    std::this_thread::sleep_for(kLedgerPause);
  }
}

std::string reportLine(const ConnectionTestResult& r) {
  std::string line = "- " + r.ID + ": " + r.Status + " - " + r.Message;
  if (r.Status == kTestOK) line += " · 首字 " + std::to_string(r.Timings.FirstTokenMs) + " ms";
  if (r.HTTPStatus > 0) line += " · HTTP " + std::to_string(r.HTTPStatus);
  line += " · " + r.Protocol + " · " + r.BaseURL + " · " + r.KeyMasked + " · " + r.Model + "\n";
  for (const auto& o : r.Overrides) line += "    " + o.Source + ": " + o.Detail + "\n";
  return line;
}

}  // namespace

ConnectionTestResult App::runConnectionTest(const Tool& def) {
  const auto started = Clock::now();
  const auto session = api().GetSession();
  ConnectionTestResult r;
  r.ID = def.ID;
  r.Action = "none";
  auto done = [&](const char* status, const std::string& detail) {
    r.Status = status;
    describeResult(r, detail);
    return r;
  };

  auto config = readEffectiveConfig(conf(), def);
  if (!config) return done(kTestNotConfigured, config.error());
  r.Protocol = config->protocol;
  r.BaseURL = config->baseURL;
  r.KeyMasked = maskKey(config->key);
  r.Model = config->model;
  if (trimSpace(session.SelectedKey).empty()) return done(kTestNotConfigured, "还没有选中令牌，先在上方选一个");
  if (config->key != trimSpace(session.SelectedKey))
    return done(kTestNotConfigured, "配置文件里的密钥 " + r.KeyMasked + " 不是当前选中的令牌 " +
                                        maskKey(trimSpace(session.SelectedKey)));

  // The key goes only to the relay the user signed in to, or to our gateway.
  const std::string origin = urlOrigin(config->baseURL);
  const bool viaGateway = !origin.empty() && origin == urlOrigin(gatewayOrigin());
  if (origin.empty() || (!viaGateway && origin != urlOrigin(session.BaseURL)))
    return done(kTestWrongAddress, "配置里的地址 " + config->baseURL + " 不是当前中转站 " + session.BaseURL +
                                       "，为保护密钥没有发出请求");

  if (viaGateway) {
    // The gateway forwards the key to its own target: that must be the
    // relay too ("claude_desktop_proxy.json" may name another).
    GatewayConfigStore gateway;
    activateStoredConfig(gateway, platform());
    const std::string target = gateway.snapshot()->TargetBaseURL;
    if (!target.empty() && urlOrigin(target) != urlOrigin(session.BaseURL))
      return done(kTestWrongAddress, "本地网关转发到 " + target + "，不是当前中转站 " + session.BaseURL +
                                         "，为保护密钥没有发出请求");
  }

  r.Overrides = findOverrides(conf(), def, config->configPath, config->key);
  for (const auto& o : r.Overrides) {
    if (!o.Possible) return done(kTestOverridden, o.Detail);
  }
  if (viaGateway) {
    // Another program on the gateway's port would get the key: name it
    // instead of sending.
    const int port = std::atoi(portOfURL(origin).c_str());
    if (port > 0 && probeGateway(port).kind == GatewayProbe::Kind::Other) {
      const long holder = listeningProcess(port).value_or(0);
      return done(kTestGatewayPortTaken, holder > 0 ? processName(holder) : "");
    }
  }
  auto stale = findStaleProcesses(def.Name, config->configPath, processStartTimes(platform(), def));

  const ToolRequest tool = buildToolRequest(*config, def);
  const auto left = std::chrono::duration_cast<milliseconds>(kTestLimit - (Clock::now() - started));
  const std::int64_t sentAt = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const ExchangeOutcome outcome = sendStreamProbe({tool.url, tool.headers, tool.body, std::max(left, milliseconds(1000))});
  r.Timings = {outcome.connectMs, outcome.firstByteMs, outcome.firstTokenMs, outcome.totalMs};
  classifyExchange(r, outcome, viaGateway, proxyVariableSet(platform()));

  if (r.Status == kTestModel) {
    // Name the models the key does serve, for the card to choose from.
    if (auto models = api().FetchKeyModels(session.BaseURL, session.SelectedKey)) {
      for (auto& m : *models)
        if (m != config->model) r.Models.push_back(std::move(m));
    }
    if (!r.Models.empty()) describeResult(r, r.Models.front());
    return r;
  }
  if (r.Status != kTestOK) return r;
  if (!stale.empty()) {
    r.Overrides = std::move(stale);
    return done(kTestRestartNeeded, "");
  }
  if (session.Mode == "account") {
    const auto deadline = std::min(Clock::now() + kLedgerWait, started + kTestLimit);
    r.Ledger = findInLedger(api(), session.SelectedKey, config->model, viaGateway, sentAt, deadline);
    if (r.Ledger && r.Ledger->Found) r.Message = "已在账单中找到这次检测，花费 " + formatCost(r.Ledger->Cost);
    else r.Message = "请求成功，但账单里暂时没找到这次检测（账单可能稍有延迟）";
  } else {
    r.Message = "请求成功（Key 模式看不到账单明细）";
  }
  return r;
}

Result<ConnectionTestResult> App::TestAppConnection(std::string appID) {
  const Tool* tool = findTool(appID);
  if (tool == nullptr) return fail("未知应用 ID: " + appID);
  auto result = runConnectionTest(*tool);
  std::lock_guard lock(testsMu_);
  lastTests_[appID] = reportLine(result);
  return result;
}

std::vector<ConnectionTestResult> App::TestAllConnections() {
  const auto session = api().GetSession();
  std::vector<std::future<Result<ConnectionTestResult>>> running;
  for (const auto& status : conf().ScanAll(session.SelectedKey, session.BaseURL)) {
    // Configured: our entry is in the file, with this key or another one.
    if (!status.Detected || (status.CheckStatus != "ok" && status.CheckStatus != "mismatch")) continue;
    // launch::async gives each test its own thread, so the time limits run side by side. The id is
    // copied because status is gone before the task ends.
    running.push_back(std::async(std::launch::async, [this, id = status.ID] { return TestAppConnection(id); }));
  }
  std::vector<ConnectionTestResult> results;
  for (auto& f : running) {
    // Futures are read in the order they were started, so the results keep the scan's order
    // whichever test ends first.
    if (auto r = f.get()) results.push_back(std::move(*r));
  }
  return results;
}

std::string App::connectionTestReport() {
  std::lock_guard lock(testsMu_);
  if (lastTests_.empty()) return "";
  std::string out = "\n连接检测（本次运行最近一次）:\n";
  for (const Tool* tool : allTools()) {
    if (auto it = lastTests_.find(tool->ID); it != lastTests_.end()) out += it->second;
  }
  return out;
}

// Returns a copy made under the lock, as tests on other threads read it. An empty stored origin
// stands for the default port, so setting "" brings the default back.
std::string App::gatewayOrigin() const {
  std::lock_guard lock(testsMu_);
  return gatewayOrigin_.empty() ? "http://127.0.0.1:" + std::to_string(gatewayPort()) : gatewayOrigin_;
}

void App::setGatewayOrigin(std::string origin) {
  std::lock_guard lock(testsMu_);
  gatewayOrigin_ = std::move(origin);
}

}  // namespace qv
