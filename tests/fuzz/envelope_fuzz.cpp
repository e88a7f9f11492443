// The reader of the relay's answers: any body, under a success and a
// failure status, gives a payload or an error text that is valid UTF-8;
// a payload's data reads into a record or fails with an error value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "relay/api_envelope.h"
#include "relay/records.h"
#include "support/strings.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (int status : {200, 502}) {
    auto answer = qv::readAPIAnswer(status, body);
    if (!answer) {
      require(qv::isValidUTF8(answer.error()));
      continue;
    }
    qv::UserProfile profile;
    if (auto filled = qv::fillFromPayload(*answer, body, profile); !filled) require(qv::isValidUTF8(filled.error()));
    qv::PaginatedData page;
    if (auto filled = qv::fillFromPayload(*answer, body, page); filled && !page.Items.is_null()) {
      std::vector<qv::UsageLogItem> items;
      (void)qv::fromJSON(page.Items, items);
    }
  }
  return 0;
}
