#include "configurator/formats/owned_document.h"

#include "configurator/member_restore.h"
#include "configurator/formats/toml_writer.h"
#include "configurator/formats/yaml_tree.h"
#include "support/strings.h"

namespace qv {

std::optional<OwnedDocument> parseOwnedDocument(OwnedFormat format, const std::string& bytes, bool listRoot) {
  OwnedDocument out;
  if (format == OwnedFormat::Toml) {
    if (trimSpace(bytes).empty()) return out;
    auto table = parseTOML(bytes);
    if (!table) return std::nullopt;
    out.toml = std::move(*table);
    return out;
  }
  if (format == OwnedFormat::Yaml) {
    out.json = listRoot ? Json::array() : Json::object();
    if (trimSpace(bytes).empty()) return out;
    auto node = parseYAML(bytes);
    if (!node) return std::nullopt;
    if (node->kind == YamlNode::Kind::Null) return out;
    out.json = jsonFromYaml(*node);
    if (listRoot ? !out.json.is_array() : !out.json.is_object()) return std::nullopt;
    return out;
  }
  if (trimSpace(bytes).empty()) {
    out.json = Json::object();
    return out;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto json = parseJSON(bytes);
  if (!json || !json->is_object()) return std::nullopt;
  out.json = std::move(*json);
  return out;
}

std::string writeOwnedDocument(OwnedFormat format, const OwnedDocument& doc) {
  if (format == OwnedFormat::Toml) return writeTOML(doc.toml);
  if (format == OwnedFormat::Yaml) return writeYAML(yamlFromJson(doc.json));
  return encodeJSON(doc.json, {.indent = 2, .escapeHTML = true}) + "\n";
}

bool isEmptyDocument(OwnedFormat format, const OwnedDocument& doc) {
  if (format == OwnedFormat::Toml) return doc.toml.empty();
  return doc.json.empty();
}

bool sameDocument(OwnedFormat format, const OwnedDocument& a, const OwnedDocument& b) {
  return format == OwnedFormat::Toml ? a.toml == b.toml : sameJSON(a.json, b.json);
}

std::vector<std::string> topLevelMembers(OwnedFormat format, const OwnedDocument& doc) {
  std::vector<std::string> names;
  if (format == OwnedFormat::Toml) {
    for (const auto& [key, value] : doc.toml) names.emplace_back(key.str());
  } else if (doc.json.is_object()) {
    for (const auto& [key, value] : doc.json.items()) names.push_back(key);
  }
  return names;
}

std::map<std::string, std::string> documentDigests(OwnedFormat format, const OwnedDocument& doc,
                                                   const std::vector<std::string>& paths) {
  return format == OwnedFormat::Toml ? memberDigests(doc.toml, paths) : memberDigests(doc.json, paths);
}

bool ownedListRoot(const OwnedFile& spec) { return MemberTree::fromPaths(spec.members).rootIsList(); }

}  // namespace qv
