#include "configurator/connection_check.h"

#include "support/strings.h"
#include "support/utf8.h"

namespace qv {

namespace {

constexpr int kMaxOutputTokens = 16;  // 1 is refused by some upstreams
constexpr const char* kPrompt = "ping";
// Counted in bytes: a Chinese character usually takes three in UTF-8, so this allows about 100 of
// them.
constexpr std::size_t kRelayMessageBytes = 300;

// Strips every trailing slash, so that "host/v1//" plus "/responses" becomes "host/v1/responses".
std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The relay's own words from an error answer: the message of a JSON error
// in any of the usual shapes, the title of an HTML page, or the text.
std::string relayMessageOf(const std::string& body, const std::string& contentType) {
  const std::string trimmed = trimSpace(body);
  if (trimmed.empty()) return "";
  if (auto doc = parseFirstJSON(trimmed); doc && doc->is_object()) {
    // The first key that yields a string wins. In {"error": {"code": 1}, "message": "x"} the error
    // object has no message of its own, so the loop goes on and returns "x".
    for (const char* outer : {"error", "detail", "message", "msg"}) {
      auto it = doc->find(outer);
      if (it == doc->end()) continue;
      if (it->is_string()) return excerptUTF8(it->get<std::string>(), kRelayMessageBytes);
      if (it->is_object()) {
        auto m = it->find("message");
        if (m != it->end() && m->is_string()) return excerptUTF8(m->get<std::string>(), kRelayMessageBytes);
      }
    }
  }
  // An error carried inside an event stream.
  for (const auto& line : splitString(trimmed, '\n')) {
    if (!line.starts_with("data:")) continue;
    // The rest of the line goes through the same rules as a whole body, so a JSON error in it is
    // unwrapped too. The recursion ends because each call gets a shorter text.
    if (auto m = relayMessageOf(line.substr(5), "application/json"); !m.empty()) return m;
  }
  if (containsFold(contentType, "html") || containsFold(trimmed.substr(0, 200), "<html") ||
      containsFold(trimmed.substr(0, 200), "<!doctype")) {
    // Lowercasing ASCII keeps every byte offset, so positions found here also fit trimmed. For
    // "<title>502 Bad Gateway</title>", open is 0 and close is 22, which cuts 15 bytes from offset
    // 7.
    const auto lower = toLowerASCII(trimmed);
    auto open = lower.find("<title>");
    auto close = lower.find("</title>");
    if (open != std::string::npos && close != std::string::npos && close > open)
      return excerptUTF8(trimSpace(trimmed.substr(open + 7, close - open - 7)), kRelayMessageBytes);
    return "（一个网页）";
  }
  // No data line gave any words, so the bare stream framing is not passed off as a message.
  if (trimmed.starts_with("data:") || trimmed.starts_with("event:")) return "";
  return excerptUTF8(trimmed, kRelayMessageBytes);
}

// Either sign is enough, as a page may come with another content type. The search stops after 200
// bytes, so markup quoted deep inside a JSON answer does not count.
bool looksLikeHTML(const std::string& body, const std::string& contentType) {
  const std::string head = trimSpace(std::string_view(body).substr(0, 200));
  return containsFold(contentType, "text/html") || containsFold(head, "<!doctype html") || containsFold(head, "<html");
}

bool anyFold(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (containsFold(text, w)) return true;
  return false;
}

bool saysBalance(const std::string& text) {
  return anyFold(text, {"insufficient", "quota", "balance", "credit", "余额", "额度", "欠费"});
}

// The first two phrases suffice alone. The plain word "model" also appears in unrelated errors, so
// it needs a second phrase: "model x is not available" matches, "invalid model parameter" does
// not.
bool saysModel(const std::string& text) {
  if (anyFold(text, {"model_not_found", "模型"})) return true;
  return containsFold(text, "model") &&
         anyFold(text, {"not found", "not exist", "does not exist", "not available", "unavailable", "not allowed",
                        "not support", "unsupported", "no available", "group", "无权", "不可用", "分组"});
}

}  // namespace

ToolRequest buildToolRequest(const EffectiveConfig& config, const Tool& tool) {
  const std::string base = withoutTrailingSlash(config.baseURL);
  ToolRequest r;
  // Relays that keep a group for one client tell it by the headers it
  // names itself with.
  r.headers = tool.clientHeaders;
  OrderedJson body;
  if (config.protocol == kProtocolMessages) {
    r.url = base + "/v1/messages" + tool.messagesQuery;
    r.headers.emplace_back("anthropic-version", "2023-06-01");
    body = OrderedJson{{"model", config.model},
                       {"max_tokens", kMaxOutputTokens},
                       {"messages", OrderedJson::array({OrderedJson{{"role", "user"}, {"content", kPrompt}}})},
                       {"stream", true}};
  } else if (config.protocol == kProtocolResponses) {
    r.url = base + "/responses";
    body = OrderedJson{{"model", config.model},
                       {"input", kPrompt},
                       {"max_output_tokens", kMaxOutputTokens},
                       {"stream", true}};
  } else {
    r.url = base + "/chat/completions";
    body = OrderedJson{{"model", config.model},
                       {"messages", OrderedJson::array({OrderedJson{{"role", "user"}, {"content", kPrompt}}})},
                       {"max_tokens", kMaxOutputTokens},
                       {"stream", true}};
  }
  if (config.keyHeader == "x-api-key") r.headers.emplace_back("x-api-key", config.key);
  else r.headers.emplace_back("Authorization", "Bearer " + config.key);
  r.headers.emplace_back("Content-Type", "application/json");
  r.headers.emplace_back("Accept", "text/event-stream");
  r.body = encodeJSON(body, {.escapeHTML = false});
  return r;
}


void classifyExchange(ConnectionTestResult& result, const ExchangeOutcome& outcome, bool viaGateway,
                      const std::string& proxyVariable) {
  using Failure = ExchangeOutcome::Failure;
  result.HTTPStatus = outcome.status;
  if (outcome.failure == Failure::Header) {
    result.Status = kTestRelayError;
    result.RelayMessage = outcome.error;
    describeResult(result, "");
    return;
  }
  if (outcome.failure != Failure::None) {
    if (viaGateway && outcome.failure == Failure::Refused) {
      result.Status = kTestGatewayDown;
      describeResult(result, "");
      return;
    }
    std::string why;
    switch (outcome.failure) {
      case Failure::DNS: why = "找不到这个域名（DNS 解析失败）"; break;
      case Failure::Refused: why = "对方拒绝连接（端口没有服务在听）"; break;
      case Failure::TLS: why = "安全连接（TLS/证书）失败"; break;
      case Failure::Timeout: why = "等了 20 秒没有回应（超时）"; break;
      default: why = outcome.error; break;
    }
    if (!proxyVariable.empty()) why += "；当前设置了代理变量 " + proxyVariable + "，请确认代理可用";
    result.Status = kTestNetwork;
    result.RelayMessage = excerptUTF8(outcome.error, kRelayMessageBytes);
    describeResult(result, why);
    return;
  }

  const int code = outcome.status;
  result.RelayMessage = relayMessageOf(outcome.body, outcome.contentType);
  const std::string& said = result.RelayMessage;
  if (code >= 200 && code < 300) {
    if (looksLikeHTML(outcome.body, outcome.contentType)) {
      result.Status = kTestWrongAddress;
      describeResult(result, "这里返回的是网页，不是 API");
    } else if (outcome.textSeen) {
      result.Status = kTestOK;
      result.RelayMessage.clear();
    } else if (outcome.cutOff) {
      // Held open without an answer (pings, a trickle, silence after the head).
      result.Status = kTestTimeout;
      describeResult(result, std::to_string((outcome.limitMs + 999) / 1000));
      return;
    } else if (saysBalance(said)) {
      result.Status = kTestBalance;
    } else if (saysModel(said)) {
      result.Status = kTestModel;
    } else {
      result.Status = kTestRelayError;
      if (said.empty()) result.RelayMessage = "中转站没有返回任何回答内容";
    }
  } else if (code >= 300 && code < 400) {
    result.Status = kTestWrongAddress;
    describeResult(result, "这里把请求转到了别的地址（HTTP " + std::to_string(code) + "），密钥没有跟过去");
    return;
  } else if (code == 402 || (code != 401 && saysBalance(said))) {
    result.Status = kTestBalance;
  } else if (code == 429) {
    result.Status = kTestRateLimited;
  } else if (code == 401 || code == 403) {
    result.Status = saysModel(said) ? kTestModel : kTestAuth;
  } else if (code == 404) {
    result.Status = !looksLikeHTML(outcome.body, outcome.contentType) && saysModel(said) ? kTestModel : kTestWrongAddress;
    if (result.Status == kTestWrongAddress) {
      describeResult(result, "这个地址下没有 API（HTTP 404）");
      return;
    }
  } else if (code >= 400 && code < 500 && saysModel(said)) {
    result.Status = kTestModel;
  } else {
    result.Status = kTestRelayError;
  }
  if (result.Message.empty()) describeResult(result, "");
}

std::string portOfURL(const std::string& url) {
  const auto hostAt = url.find("://");
  const auto start = hostAt == std::string::npos ? 0 : hostAt + 3;
  const auto end = url.find('/', start);
  const std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const auto colon = host.rfind(':');
  return colon == std::string::npos || host.back() == ']' ? "" : host.substr(colon + 1);
}

void describeResult(ConnectionTestResult& r, const std::string& detail) {
  const std::string status = r.Status;
  const std::string code = r.HTTPStatus > 0 ? "（HTTP " + std::to_string(r.HTTPStatus) + "）" : "";
  auto set = [&](std::string message, std::string fix, const char* action) {
    r.Message = std::move(message);
    r.Fix = std::move(fix);
    r.Action = action;
  };
  if (status == kTestOK) {
    set("连接正常，中转站已经回答", "", "none");
  } else if (status == kTestNotConfigured) {
    set(detail.empty() ? "配置文件里的密钥不是当前选中的令牌" : detail, "点「重新配置」写入当前令牌", "reconfigure");
  } else if (status == kTestOverridden) {
    set("有别的设置盖过了我们写的配置：" + detail, "按提示删掉它，然后重开终端或软件", "none");
  } else if (status == kTestRestartNeeded) {
    set("配置能连通，但软件在写入前就已打开，还在用旧配置", "完全退出后重新打开", "restart");
  } else if (status == kTestNetwork) {
    set("连不上中转站：" + detail, "检查网络或代理设置后再试", "none");
  } else if (status == kTestGatewayDown) {
    set("Claude 桌面端要经过本地网关，但网关没有运行", "点「重新配置」会重新启动本地网关；还不行就看卡片上的网关状态", "reconfigure");
  } else if (status == kTestGatewayPortTaken) {
    // Starting our gateway cannot help while the other program listens, so
    // the fix is the user's; the gateway line's start button follows it.
    const std::string name = detail.empty() ? "未知程序" : detail;
    const std::string port = portOfURL(r.BaseURL);
    set("Claude 桌面端要经过本地网关，但端口 " + port + " 被其他程序占用（" + name + "）",
        "关闭占用端口 " + port + " 的程序（" + name + "）后点「启动」", "none");
  } else if (status == kTestAuth) {
    set("中转站不认这个密钥" + code + "：密钥错误或已被禁用", "到「密钥管理」检查它，或换一个令牌", "switch_key");
  } else if (status == kTestModel) {
    // Writing the same model again changes nothing: the fix is a model the
    // key serves, or, when the relay names none, another key.
    if (detail.empty()) set("这个令牌所在的分组不提供模型 " + r.Model + code, "这个令牌没有可换的模型，换一个令牌试试", "switch_key");
    else set("这个令牌所在的分组不提供模型 " + r.Model + code, "选一个令牌可用的模型重新配置，例如 " + detail, "choose_model");
  } else if (status == kTestBalance) {
    set("余额不足，中转站拒绝了请求" + code, "去「充值/兑换」充值后再试", "redeem");
  } else if (status == kTestRateLimited) {
    set("请求太频繁，被中转站限流了" + code, "稍等一会儿再检测", "none");
  } else if (status == kTestTimeout) {
    set("中转站在 " + detail + " 秒内没有返回回答内容（超时）" + code, "稍后再试；一直这样请联系客服", "support");
  } else if (status == kTestWrongAddress) {
    set("地址不对：" + detail, "点「重新配置」写入正确的中转站地址", "reconfigure");
  } else {
    set("中转站出错了" + code + (r.RelayMessage.empty() ? "" : "：" + r.RelayMessage), "稍后再试；一直这样请联系客服",
        "support");
  }
}

}  // namespace qv
