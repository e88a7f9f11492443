// The JSON reader and encoder: any input is refused with an error or read;
// what is read encodes to text that reads back to the same tree (compared
// through its encoding), the writer without a tree writes the same text, and
// error texts are short ASCII.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/strings.h"
#include "support/utf8.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void roundTrip(std::string_view text, qv::JSONReadOptions options) {
  auto parsed = qv::parseJSON(text, options);
  // Written again without the tree: the same bytes, refused alike.
  const auto reencoded = qv::reencodeJSON(text, options);
  require(parsed ? reencoded == qv::encodeJSON(*parsed) : !reencoded.has_value());
  if (!parsed) {
    require(parsed.error().size() < 256);
    for (unsigned char c : parsed.error()) require(c < 0x80);
    return;
  }
  for (int indent : {0, 2}) {
    const std::string encoded = qv::encodeJSON(*parsed, {.indent = indent});
    auto again = qv::parseJSON(encoded, options);
    require(again.has_value());
    require(qv::encodeJSON(*again, {.indent = indent}) == encoded);
    if (!options.keepLoneSurrogates) require(qv::isValidUTF8(encoded));
  }
  require(qv::encodeJSON(qv::copyJSON(*parsed)) == qv::encodeJSON(*parsed));
  require(qv::encodeJSON(qv::toOrderedJSON(*parsed)) == qv::encodeJSON(*parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, {});
  roundTrip(text, {.keepLoneSurrogates = true});
  if (auto members = qv::readJSONObjectMembers(text)) {
    for (const auto& m : *members) require(qv::isValidUTF8(m.name));
  }
  auto first = qv::parseFirstJSON(text);
  if (qv::parseJSON(text)) require(first.has_value());
  const std::string excerpt = qv::excerptUTF8(text, 64);
  require(qv::isValidUTF8(excerpt) && excerpt.size() <= 64 + 3);
  require(qv::isValidUTF8(qv::toValidUTF8(text)));
  return 0;
}
