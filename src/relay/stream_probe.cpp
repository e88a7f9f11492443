#include "relay/stream_probe.h"

#include <curl/curl.h>

#include "net/client_policy.h"
#include "support/json.h"
#include "support/strings.h"

namespace qv {

namespace {

constexpr std::size_t kBodyKept = 64 * 1024;
// An answer head larger than this is no head of a model API.
constexpr std::size_t kHeadLimit = 64 * 1024;

using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads the answer as it arrives: keeps its beginning and watches the
// event lines for the first piece of text.
struct Reader {
  Clock::time_point start;
  ExchangeOutcome* out;
  std::string pending;  // an event line not yet complete
  std::size_t headBytes = 0;
  bool headTooLarge = false;
  bool headDone = false;  // the blank line that ends the head arrived

  void feed(std::string_view data) {
    if (out->body.size() < kBodyKept) out->body.append(data.substr(0, kBodyKept - out->body.size()));
    if (out->textSeen) return;
    pending.append(data);
    std::size_t from = 0;
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', from)) {
      std::string_view line(pending.data() + from, nl - from);
      from = nl + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.starts_with("data:")) continue;
      if (eventCarriesText(line.substr(5))) {
        out->textSeen = true;
        out->firstTokenMs = msSince(start);
        break;
      }
    }
    pending.erase(0, from);
    // A line longer than what we keep is no event we can read.
    if (pending.size() > kBodyKept) pending.clear();
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& reader = *static_cast<Reader*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") reader.headDone = true;
  reader.headBytes += size * count;
  if (reader.headBytes > kHeadLimit) {
    reader.headTooLarge = true;
    return 0;  // ends the exchange
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Reader*>(user)->feed(std::string_view(data, size * count));
  return size * count;
}

std::string textAt(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

ExchangeOutcome::Failure failureOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ExchangeOutcome::Failure::DNS;
    case CURLE_COULDNT_CONNECT:
      return ExchangeOutcome::Failure::Refused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return ExchangeOutcome::Failure::TLS;
    case CURLE_OPERATION_TIMEDOUT:
      return ExchangeOutcome::Failure::Timeout;
    default:
      return ExchangeOutcome::Failure::Other;
  }
}

}  // namespace

bool eventCarriesText(std::string_view data) {
  auto event = parseJSON(trimSpace(data));
  if (!event || !event->is_object()) return false;
  const std::string type = textAt(*event, "type");
  // Anthropic Messages: content_block_delta with a text (or thinking) delta.
  if (type == "content_block_delta") {
    auto delta = event->find("delta");
    return delta != event->end() && (!textAt(*delta, "text").empty() || !textAt(*delta, "thinking").empty());
  }
  // OpenAI Responses: output text (or reasoning) deltas.
  if (type == "response.output_text.delta" || type == "response.reasoning_text.delta" ||
      type == "response.reasoning_summary_text.delta")
    return !textAt(*event, "delta").empty();
  // OpenAI Chat Completions: choices[0].delta.content (or reasoning_content).
  auto choices = event->find("choices");
  if (choices == event->end() || !choices->is_array() || choices->empty()) return false;
  auto delta = choices->front().find("delta");
  if (delta == choices->front().end()) return false;
  return !textAt(*delta, "content").empty() || !textAt(*delta, "reasoning_content").empty();
}

ExchangeOutcome sendStreamProbe(const StreamProbeRequest& request) {
  ExchangeOutcome out;
  if (auto name = headerBreakingLine(request.headers)) {
    out.failure = ExchangeOutcome::Failure::Other;
    out.error = "请求头 " + *name + " 含有换行符或空字符，请求没有发出";
    return out;
  }
  initHttpLibrary();
  CURL* h = curl_easy_init();
  if (h == nullptr) {
    out.failure = ExchangeOutcome::Failure::Other;
    out.error = "cannot create an HTTP request";
    return out;
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  headers = curl_slist_append(headers, "Expect:");

  Reader reader{Clock::now(), &out, {}};
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Never a redirect: the key goes to the one address given.
  applyClientPolicy(h, request.url, ClientPolicy{}, errorBuffer);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reader);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reader);

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) out.contentType = type;
  curl_off_t connect = 0, firstByte = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
  out.connectMs = connect / 1000;
  out.firstByteMs = firstByte / 1000;
  // The whole time on the clock the first token was timed with: libcurl's
  // own clock starts a little later (inside curl_easy_perform), by more than
  // a millisecond on a busy machine, and the first token would then come
  // after the end. libcurl's total is never more than this.
  out.totalMs = msSince(reader.start);
  // A stream cut off by the limit after its answer began still counts as an
  // answer; the status tells what it was.
  out.limitMs = request.limit.count();
  if (code != CURLE_OK) {
    out.error = transferErrorText(code, errorBuffer);
    if (status == 0) out.failure = failureOf(code);
    else if (code == CURLE_OPERATION_TIMEDOUT) out.cutOff = true;
  }
  if (reader.headTooLarge) {
    out.failure = ExchangeOutcome::Failure::Header;
    out.error = "回答的头部超过 " + std::to_string(kHeadLimit / 1024) + " KB，无法读取";
  } else if (code != CURLE_OK && status != 0 && !reader.headDone && code != CURLE_OPERATION_TIMEDOUT) {
    // The status line came but the rest of the head could not be read
    // (a line longer than the library takes, a broken head).
    out.failure = ExchangeOutcome::Failure::Header;
    // libcurl refuses a head line longer than it reads as out of memory.
    out.error = code == CURLE_OUT_OF_MEMORY ? "回答的头部过大，无法读取" : "回答的头部无法读取（" + out.error + "）";
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return out;
}

}  // namespace qv
