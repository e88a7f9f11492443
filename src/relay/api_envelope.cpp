#include "relay/api_envelope.h"

namespace qv {

namespace {

struct EnvelopeHead {
  std::int64_t Code = 0;
  std::string Message;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("code", &EnvelopeHead::Code),
        field("message", &EnvelopeHead::Message),
    };
  }
};

// The "data" member, matched like every other member (exact name first,
// then without regard to letter case); a null value counts as present.
const Json* findData(const Json& object) {
  if (auto it = object.find("data"); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (detail::equalFoldASCII(it.key(), "data")) return &*it;
  }
  return nullptr;
}

}  // namespace

Result<APIPayload> readAPIAnswer(int status, const std::string& body) {
  const bool failedStatus = status >= 400;
  if (auto tree = parseJSON(body); tree && tree->is_object()) {
    EnvelopeHead head;
    if (fromJSON(*tree, head)) {
      const Json* data = findData(*tree);
      if (head.Code != 0 || data != nullptr || !head.Message.empty()) {
        if (failedStatus || (head.Code != 0 && head.Code != 200)) {
          if (!head.Message.empty()) return fail(head.Message);
          return fail("请求失败 (" + std::to_string(status) + ")");
        }
        APIPayload payload;
        if (data != nullptr) {
          payload.source = APIPayload::Source::EnvelopeData;
          payload.data = *data;
        }
        return payload;
      }
    }
  }
  if (failedStatus) return fail("请求失败 (HTTP " + std::to_string(status) + "): " + body);
  return APIPayload{.source = APIPayload::Source::PlainBody};
}

}  // namespace qv
