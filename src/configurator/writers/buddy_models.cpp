// CodeBuddy and WorkBuddy: one "models.json" entry per model of the key at
// the head of the list; entries of earlier runs (by their vendor mark) are
// dropped, the user's own entries follow in their order. Each entry's "url"
// is the full chat-completions endpoint, the only form the tools send to.
// A user's "availableModels" list filters the tools' model menu, so the
// key's model ids are added to it when it is there.
#include <algorithm>

#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

namespace {

bool ownedEntry(const Json& entry) {
  auto vendor = entry.find("vendor");
  return vendor != entry.end() && vendor->is_string() && (*vendor == "qorvane" || *vendor == "melvo");
}

// The menu filter with the key's ids added after the user's. Nothing is
// taken out: the filter also names the tools' own built-in models, and an
// id of an earlier run that no model has any more shows nothing.
void addToMenuFilter(Json& filter, const std::vector<std::string>& ours) {
  for (const auto& id : ours) {
    if (std::none_of(filter.begin(), filter.end(), [&](const Json& e) { return e.is_string() && e == id; }))
      filter.push_back(id);
  }
}

}  // namespace

Status configureBuddyModels(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  doc.erase("providers");
  const std::string endpoint = in.url + "/chat/completions";

  Json list = Json::array();
  for (const auto& id : in.models) {
    list.push_back(Json{
        {"id", id},
        {"name", id},
        {"url", endpoint},
        {"apiKey", in.apiKey},
        {"vendor", "qorvane"},
        {"maxInputTokens", 1000000},
        {"maxOutputTokens", 32768},
        {"supportsImages", true},
        {"supportsReasoning", true},
        {"supportsToolCall", true},
    });
  }
  if (auto old = doc.find("models"); old != doc.end() && old->is_array()) {
    // Moved, not copied: a copy of a deeply nested entry would recurse.
    for (auto& entry : *old) {
      if (entry.is_object() && !ownedEntry(entry)) list.push_back(std::move(entry));
    }
  }
  doc["models"] = std::move(list);
  if (auto filter = doc.find("availableModels"); filter != doc.end() && filter->is_array())
    addToMenuFilter(*filter, in.models);
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
