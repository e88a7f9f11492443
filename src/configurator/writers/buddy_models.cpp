// CodeBuddy and WorkBuddy: one "models.json" entry per model of the key at
// the head of the list; entries of earlier runs (by their vendor mark) are
// dropped, the user's own entries follow in their order.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

namespace {

bool ownedEntry(const Json& entry) {
  auto vendor = entry.find("vendor");
  return vendor != entry.end() && vendor->is_string() && (*vendor == "qorvane" || *vendor == "melvo");
}

}  // namespace

Status configureBuddyModels(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  doc.erase("providers");

  Json list = Json::array();
  for (const auto& id : in.models) {
    list.push_back(Json{
        {"id", id},
        {"name", id},
        {"url", in.url},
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
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
