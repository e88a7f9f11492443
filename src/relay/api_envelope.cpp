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

}  // namespace

Result<APIPayload> readAPIAnswer(int status, const std::string& body) {
  const bool failedStatus = status >= 400;
  if (auto members = readJSONObjectMembers(body)) {
    const auto head = readHead(*members);
    const JSONMember* data = findMember(*members, "data");
    if (head && (head->Code != 0 || data != nullptr || !head->Message.empty())) {
      if (failedStatus || (head->Code != 0 && head->Code != 200)) {
        if (!head->Message.empty()) return fail(head->Message);
        return fail("请求失败 (" + std::to_string(status) + ")");
      }
      APIPayload payload;
      if (data != nullptr) {
        payload.source = APIPayload::Source::EnvelopeData;
        payload.data = std::string(data->value);
      }
      return payload;
    }
  }
  if (failedStatus) return fail("请求失败 (HTTP " + std::to_string(status) + "): " + excerptUTF8(body, kBodyExcerptBytes));
  return APIPayload{.source = APIPayload::Source::PlainBody};
}

}  // namespace qv
