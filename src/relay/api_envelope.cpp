#include "relay/api_envelope.h"

#include <optional>
#include <string_view>
#include <vector>

#include "support/utf8.h"

namespace qv {

namespace {

// How much of a failed answer's body its error text quotes: an error page
// in full, not a document of megabytes.
constexpr std::size_t kBodyExcerptBytes = 4096;

struct EnvelopeHead {
  std::int64_t Code = 0;
  std::string Message;
};

// A member that is a JSON text, or nothing.
std::optional<std::string> textMember(const std::vector<JSONMember>& members, std::string_view name);

// The member of that name: an exact match first, then one that differs only
// in letter case, as records are matched; of repeated names the last wins.
const JSONMember* findMember(const std::vector<JSONMember>& members, std::string_view name) {
  for (auto m = members.rbegin(); m != members.rend(); ++m) {
    if (m->name == name) return &*m;
  }
  for (auto m = members.rbegin(); m != members.rend(); ++m) {
    if (detail::equalFoldASCII(m->name, name)) return &*m;
  }
  return nullptr;
}

// "code" and "message" of an envelope, when both can be read.
std::optional<EnvelopeHead> readHead(const std::vector<JSONMember>& members) {
  EnvelopeHead head;
  if (const auto* code = findMember(members, "code")) {
    if (!decode(code->value, head.Code)) return std::nullopt;
  }
  if (const auto* message = findMember(members, "message")) {
    if (!decode(message->value, head.Message)) return std::nullopt;
  }
  return head;
}

std::optional<std::string> textMember(const std::vector<JSONMember>& members, std::string_view name) {
  const auto* member = findMember(members, name);
  if (member == nullptr) return std::nullopt;
  std::string text;
  if (!decode(member->value, text)) return std::nullopt;
  return text;
}

}  // namespace

std::string tooManyRequestsText(std::int64_t retryAfterSeconds) {
  if (retryAfterSeconds > 0) return "请求过于频繁，请 " + std::to_string(retryAfterSeconds) + " 秒后再试";
  return "请求过于频繁，请稍后再试";
}

std::string answerMessage(const std::string& body) {
  auto members = readJSONObjectMembers(body);
  if (!members) return "";
  auto shown = [](const std::string& text) { return excerptUTF8(text, kBodyExcerptBytes); };
  if (auto message = textMember(*members, "message"); message && !message->empty()) return shown(*message);
  if (auto error = textMember(*members, "error"); error && !error->empty()) return shown(*error);
  if (const auto* error = findMember(*members, "error")) {
    // Read in place: the members point into `body`, which outlives them.
    if (auto inner = readJSONObjectMembers(error->value)) {
      if (auto message = textMember(*inner, "message"); message && !message->empty()) return shown(*message);
    }
  }
  return "";
}

Result<APIPayload> readAPIAnswer(int status, const std::string& body) {
  auto answer = readAPIAnswerFully(status, body);
  if (!answer) return fail(answer.error().text);
  return *answer;
}

std::expected<APIPayload, APIFailure> readAPIAnswerFully(int status, const std::string& body,
                                                         std::int64_t retryAfterSeconds) {
  const bool failedStatus = status >= 400;
  auto failure = [status](std::string text, std::string word = "") {
    return std::unexpected(APIFailure{.text = std::move(text), .status = status, .word = std::move(word)});
  };
  if (auto members = readJSONObjectMembers(body)) {
    // The relay's word for a failure: a middleware's text code, or a
    // handler's reason.
    std::string word;
    if (auto code = textMember(*members, "code")) word = *code;
    else if (auto reason = textMember(*members, "reason")) word = *reason;
    if (status == 429) return failure(tooManyRequestsText(retryAfterSeconds), word);
    if (failedStatus && !word.empty() && textMember(*members, "code")) {
      // A middleware answer: {"code": "<WORD>", "message": ...}, no envelope.
      auto message = textMember(*members, "message").value_or("");
      if (!message.empty()) return failure(toValidUTF8(message), word);
    }
    const auto head = readHead(*members);
    const JSONMember* data = findMember(*members, "data");
    if (head && (head->Code != 0 || data != nullptr || !head->Message.empty())) {
      if (failedStatus || (head->Code != 0 && head->Code != 200)) {
        if (!head->Message.empty()) return failure(head->Message, word);
        return failure("请求失败 (" + std::to_string(status) + ")", word);
      }
      APIPayload payload;
      if (data != nullptr) {
        payload.source = APIPayload::Source::EnvelopeData;
        payload.data = std::string(data->value);
      }
      return payload;
    }
  }
  if (status == 429) return failure(tooManyRequestsText(retryAfterSeconds));
  if (failedStatus) return failure("请求失败 (HTTP " + std::to_string(status) + "): " + excerptUTF8(body, kBodyExcerptBytes));
  return APIPayload{.source = APIPayload::Source::PlainBody};
}

}  // namespace qv
