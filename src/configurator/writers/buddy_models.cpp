// CodeBuddy and WorkBuddy: one "models.json" entry per model of the key at
// the head of the list; entries of earlier runs (by their vendor mark) are
// dropped, the user's own entries follow in their order. Each entry's "url"
// is the full chat-completions endpoint, the only form the tools send to.
// A user's "availableModels" list filters the tools' model menu, so the
// key's model ids are added to it when it is there.
#include <algorithm>
#include <set>

#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

namespace {

bool ownedEntry(const Json& entry) {
  auto vendor = entry.find("vendor");
  return vendor != entry.end() && vendor->is_string() && (*vendor == "qorvane" || *vendor == "melvo");
}

// The menu filter with the ids of earlier runs' entries taken out (unless
// one of the user's own entries has that id) and the key's ids added after
// the user's.
Json availableModels(const Json& old, const std::set<std::string>& earlierOwn, const std::set<std::string>& usersOwn,
                     const std::vector<std::string>& ours) {
  Json list = Json::array();
  for (const auto& id : old) {
    if (id.is_string() && earlierOwn.contains(id.get<std::string>()) && !usersOwn.contains(id.get<std::string>()))
      continue;
    list.push_back(copyJSON(id));
  }
  for (const auto& id : ours) {
    if (std::none_of(list.begin(), list.end(), [&](const Json& e) { return e.is_string() && e == id; }))
      list.push_back(id);
  }
  return list;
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
  std::set<std::string> earlierOwn, usersOwn;
  if (auto old = doc.find("models"); old != doc.end() && old->is_array()) {
    // Moved, not copied: a copy of a deeply nested entry would recurse.
    for (auto& entry : *old) {
      if (!entry.is_object()) continue;
      auto id = entry.find("id");
      const bool named = id != entry.end() && id->is_string();
      if (ownedEntry(entry)) {
        if (named) earlierOwn.insert(id->get<std::string>());
        continue;
      }
      if (named) usersOwn.insert(id->get<std::string>());
      list.push_back(std::move(entry));
    }
  }
  doc["models"] = std::move(list);
  if (auto filter = doc.find("availableModels"); filter != doc.end() && filter->is_array())
    *filter = availableModels(*filter, earlierOwn, usersOwn, in.models);
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
