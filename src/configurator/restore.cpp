// The undo of a configure: every member the tool's writer owns goes back to
// its first-state value, everything else in the current files stays.
#include <filesystem>

#include "configurator/engine.h"
#include "configurator/first_state.h"
#include "configurator/member_restore.h"
#include "configurator/safe_files.h"
#include "configurator/writers/cherry_rows.h"
#include "configurator/writers/owned_members.h"
#include "configurator/writers/toml_writer.h"
#include "gateway/proxy_config.h"
#include "platform/sha256.h"
#include "support/file_io.h"
#include "support/strings.h"
#include "os/utf8_path.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// A document of one of the three text formats, parsed.
struct Parsed {
  Json json;
  toml::table toml;
};

// A document the writer would read: a JSON object, a TOML table, a YAML
// mapping or (for a patch list) a YAML list; a blank file reads as an empty
// one. nullopt for anything else.
std::optional<Parsed> parseAs(OwnedFormat format, const std::string& bytes, bool listRoot) {
  Parsed out;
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

std::string serialise(OwnedFormat format, const Parsed& doc) {
  if (format == OwnedFormat::Toml) return writeTOML(doc.toml);
  if (format == OwnedFormat::Yaml) return writeYAML(yamlFromJson(doc.json));
  return encodeJSON(doc.json, {.indent = 2, .escapeHTML = true}) + "\n";
}

bool isEmptyDocument(OwnedFormat format, const Parsed& doc) {
  if (format == OwnedFormat::Toml) return doc.toml.empty();
  return doc.json.empty();
}

bool sameDocument(OwnedFormat format, const Parsed& a, const Parsed& b) {
  return format == OwnedFormat::Toml ? a.toml == b.toml : sameJSON(a.json, b.json);
}

class FileRestore {
 public:
  FileRestore(const Engine& engine, std::vector<std::string>& notes) : engine_(engine), notes_(notes) {}

  Status run(const KeptFile& kept, const OwnedFile& spec) {
    label_ = engine_.shortenHomePath(pathToUTF8(kept.path));
    std::error_code ec;
    if (spec.format == OwnedFormat::CherryDatabase) {
      if (!fs::exists(kept.path, ec)) return {};
      return removeRelayProvider(kept.path);
    }

    std::optional<std::string> original;
    if (kept.existed) {
      auto bytes = readFileBytes(originalCopyPath(kept.path));
      if (!bytes || sha256Hex(*bytes) != kept.sha256) {
        note("原始副本缺失或已被改动，未还原");
        return {};
      }
      original = std::move(*bytes);
    }

    auto currentBytes = readFileBytes(kept.path);
    if (!currentBytes) {
      if (fs::exists(kept.path, ec)) return fail(currentBytes.error());
      if (kept.existed) note("文件在配置后被删除，保持删除");
      return {};
    }
    MemberTree tree = MemberTree::fromPaths(spec.members);
    const bool listRoot = tree.rootIsList();
    auto current = parseAs(spec.format, *currentBytes, listRoot);
    if (!current) {
      note("当前文件无法解析，保持原样");
      return {};
    }

    std::optional<Parsed> first;
    if (original) {
      first = parseAs(spec.format, *original, listRoot);
      // The writer rebuilt a file it could not read: the file as it was
      // comes back whole.
      if (!first) return putBack(kept.path, *currentBytes, *original);
    }

    if (spec.wholeFile && first) {
      if (spec.format == OwnedFormat::Toml) {
        for (const auto& [key, value] : first->toml) tree.ownWhole(std::string(key.str()));
      } else if (first->json.is_object()) {
        for (const auto& [key, value] : first->json.items()) tree.ownWhole(key);
      }
    }

    Parsed restored = *current;
    std::vector<std::string> unclear;
    if (spec.format == OwnedFormat::Toml) restoreMembers(restored.toml, first ? &first->toml : nullptr, tree, unclear);
    else restoreMembers(restored.json, first ? &first->json : nullptr, tree, unclear);
    for (const auto& member : unclear) note(member + " 在配置后被改动，原值无法确定，保留当前值");

    if (!first && isEmptyDocument(spec.format, restored)) return removeFile(kept.path, *currentBytes);
    if (first && sameDocument(spec.format, restored, *first)) return putBack(kept.path, *currentBytes, *original);
    if (sameDocument(spec.format, restored, *current)) return {};
    return atomicWriteBytes(kept.path, serialise(spec.format, restored), true);
  }

 private:
  // The first state's own bytes, when the file is to be exactly that again,
  // with the kept copy's mode (the file's own, or 0600 where it holds a key).
  static Status putBack(const fs::path& path, const std::string& current, const std::string& original) {
    if (current == original) return {};
    if (auto wrote = atomicWriteBytes(path, original, true); !wrote) return wrote;
    std::error_code ec;
    const auto mode = fs::status(originalCopyPath(path), ec).permissions();
    if (!ec) fs::permissions(path, mode, ec);
    return {};
  }

  // A file the program created and that holds nothing else now; the state
  // before the undo stays in ".bak" as for every other undo write.
  static Status removeFile(const fs::path& path, const std::string& current) {
    (void)writeWholeFile(withSuffix(path, ".bak"), current, false);
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return fail("remove " + pathToUTF8(path) + ": " + ec.message());
    return {};
  }

  void note(const std::string& text) { notes_.push_back(label_ + ": " + text); }

  const Engine& engine_;
  std::vector<std::string>& notes_;
  std::string label_;
};

const OwnedFile* specOf(const OwnedMembers& row, const std::string& role) {
  for (const auto& spec : row.files) {
    if (role == spec.role) return &spec;
  }
  return nullptr;
}

}  // namespace

Result<AppConfigStatus> Engine::RestoreApp(const std::string& id, const std::string& key,
                                           const std::string& baseURL) {
  const AppDefinition* def = nullptr;
  const auto defs = definitions();
  for (const auto& d : defs) {
    if (d.ID == id) def = &d;
  }
  if (def == nullptr) return fail("不支持的应用: " + id);
  const OwnedMembers* row = findOwnedMembers(id);
  auto kept = keptState(platform_, id);
  if (row == nullptr || !kept) return fail("没有可还原的内容：" + def->Name + " 尚未由本程序配置过");

  std::vector<std::string> notes;
  FileRestore restore(*this, notes);
  for (const auto& file : kept->files) {
    const OwnedFile* spec = specOf(*row, file.role);
    if (spec == nullptr) continue;
    if (auto done = restore.run(file, *spec); !done) return fail(done.error());
  }
  if (row->gatewayConfig) {
    // Without a target the gateway forwards nothing with the user's key.
    if (auto cleared = SaveAndReloadConfig(platform_, "", "", {}); !cleared) return fail(cleared.error());
  }
  if (auto marked = markRestored(platform_, id); !marked) return fail(marked.error());

  auto status = CheckOne(id, trimSpace(key), normalizeBaseURL(baseURL));
  if (status && !notes.empty()) {
    std::string text = status->CheckMessage + "（已还原，部分内容保留当前值：";
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? "；" : "") + notes[i];
    status->CheckMessage = text + "）";
  }
  return status;
}

std::vector<std::string> Engine::restorableFiles(const std::string& id) const {
  std::vector<std::string> files;
  auto kept = keptState(platform_, id);
  if (!kept || !kept->configured) return files;
  for (const auto& file : kept->files) files.push_back(shortenHomePath(pathToUTF8(file.path)));
  return files;
}

}  // namespace qv
