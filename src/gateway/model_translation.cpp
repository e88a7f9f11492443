#include "gateway/model_translation.h"

#include "support/json.h"
#include "support/strings.h"

namespace qv {

std::optional<std::string> translateModel(std::string_view body, std::string_view contentType,
                                          const std::map<std::string, std::string>& modelMap) {
  if (body.empty() || contentType.find("application/json") == std::string_view::npos) return std::nullopt;
  // Escaped lone surrogates stay as they were sent. The body is written
  // again in one pass over its text, without a tree: this runs on the way
  // of every request to the relay.
  const JSONReadOptions options{.keepLoneSurrogates = true};
  bool mapped = false;
  auto written = reencodeJSON(body, options, "model", [&](std::string_view value) -> std::optional<std::string> {
    if (!value.starts_with('"')) return std::nullopt;
    // The value is in the encoder's form: without a backslash, its text is
    // what stands between the quotes.
    std::string text;
    if (value.find('\\') == std::string_view::npos) {
      text = value.substr(1, value.size() - 2);
    } else {
      const auto model = parseJSON(value, options);
      if (!model || !model->is_string()) return std::nullopt;
      text = model->get<std::string>();
    }
    const std::string asked = toLowerSimple(trimSpace(text));
    for (const auto& [name, relayModel] : modelMap) {
      if (toLowerSimple(name) != asked || trimSpace(relayModel).empty()) continue;
      mapped = true;
      std::string written;
      appendJSONString(written, relayModel);
      return written;
    }
    return std::nullopt;
  });
  if (!written || !mapped) return std::nullopt;
  return written;
}

}  // namespace qv
