#include "gateway/model_translation.h"

#include "support/json.h"
#include "support/strings.h"

namespace qv {

std::optional<std::string> translateModel(std::string_view body, std::string_view contentType,
                                          const std::map<std::string, std::string>& modelMap) {
  if (body.empty() || contentType.find("application/json") == std::string_view::npos) return std::nullopt;
  // Escaped lone surrogates stay as they were sent.
  auto parsed = parseJSON(body, {.keepLoneSurrogates = true});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto model = parsed->find("model");
  if (model == parsed->end() || !model->is_string()) return std::nullopt;
  const std::string asked = toLowerSimple(trimSpace(model->get_ref<const std::string&>()));
  for (const auto& [name, relayModel] : modelMap) {
    if (toLowerSimple(name) != asked || trimSpace(relayModel).empty()) continue;
    *model = relayModel;
    return encodeJSON(*parsed);
  }
  return std::nullopt;
}

}  // namespace qv
