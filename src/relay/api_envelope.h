// How an answer of the relay's account API is read. The relay wraps its
// answers in an envelope {code, message, data}; plain JSON answers are
// accepted as well.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <tuple>

#include "support/json.h"
#include "support/result.h"

namespace qv {

// The payload of list endpoints. "items" stays unparsed until the caller
// knows its element type; null when the relay sent none (or sent null).
struct PaginatedData {
  Json Items;
  std::int64_t Total = 0;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("items", &PaginatedData::Items),
        field("total", &PaginatedData::Total),
        field("page", &PaginatedData::Page),
        field("page_size", &PaginatedData::PageSize),
    };
  }
};

// What a successful answer offers to the caller's result destination.
struct APIPayload {
  enum class Source {
    EnvelopeWithoutData,  // nothing to parse: the destination stays empty
    EnvelopeData,         // parse `data`; a misfit is "解析响应数据失败: %w"
    PlainBody,            // parse the whole body; a misfit is "解析响应失败: %w"
  };
  Source source = Source::EnvelopeWithoutData;
  // The text of "data", left unparsed until a record needs it.
  std::string data;
};

// A failed answer as the caller may need to react to it: the user's text,
// the HTTP status (0 when no answer arrived) and the relay's word for the
// failure: the text "code" of a middleware answer ("TOKEN_EXPIRED") or the
// "reason" of a handler answer ("TOTP_INVALID_CODE"); empty when none.
struct APIFailure {
  std::string text;
  int status = 0;
  std::string word;
};

// The text of an answer with HTTP status 429: when to try again, from the
// "Retry-After" header in seconds (negative: not given).
std::string tooManyRequestsText(std::int64_t retryAfterSeconds);

// The relay's own words in a failed answer: "message", else "error" when it
// is a text, else "error"."message"; empty when the body has none.
std::string answerMessage(const std::string& body);

// readAPIAnswer with the failure's status and word. Besides the envelope,
// the relay's middleware answers {"code": "<WORD>", "message": ...} with
// status 400 or more fail with their message, and every 429 answer fails
// with tooManyRequestsText.
std::expected<APIPayload, APIFailure> readAPIAnswerFully(int status, const std::string& body,
                                                         std::int64_t retryAfterSeconds = -1);

// Applies the envelope rules to an answer that arrived completely. An
// envelope is a JSON object whose "code" and "message" can be read and that
// has a non-zero code, a "data" member (even null) or a non-empty message;
// "data" is only checked for syntax here, so an odd value inside it cannot
// hide the relay's message. Fails with the envelope's message, "请求失败 (%d)"
// (envelope without message) or "请求失败 (HTTP %d): %s" (plain answer with
// status 400 or more, whole body). Error texts are valid UTF-8: bytes that
// are not become U+FFFD.
Result<APIPayload> readAPIAnswer(int status, const std::string& body);

// Fills `out` from a successful answer, with the error texts of APIPayload.
template <class R>
Status fillFromPayload(const APIPayload& payload, const std::string& body, R& out) {
  switch (payload.source) {
    case APIPayload::Source::EnvelopeWithoutData:
      return {};
    case APIPayload::Source::EnvelopeData:
      if (auto r = decode(payload.data, out); !r) return fail("解析响应数据失败: " + r.error());
      return {};
    case APIPayload::Source::PlainBody:
      if (auto r = decode(body, out); !r) return fail("解析响应失败: " + r.error());
      return {};
  }
  return {};
}

}  // namespace qv
