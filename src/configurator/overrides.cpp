/*
 * Looks for settings that would beat a tool's configuration file and turns each into a source plus
 * a message on how to remove it. findOverrides picks one check by tool id; the checks get their
 * variables through findEnvVariable and append to one shared vector, so the findings keep the
 * order of the lookups. Some checks also parse a file and skip it when it cannot be read or
 * parsed. findStaleProcesses stands apart and compares only times.
 */
#include "configurator/overrides.h"

#include <chrono>
#include <functional>
#include <optional>

#include "configurator/writers/toml_writer.h"
#include "os/utf8_path.h"
#include "support/file_io.h"
#include "support/strings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMachineEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The value of `NAME` in one `export NAME=value` line, unquoted; nullopt when
// the line is not such an assignment.
std::optional<std::string> exportedValue(std::string_view line, const std::string& name) {
  auto rest = std::string_view(line);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.starts_with("export ")) return std::nullopt;
  rest.remove_prefix(7);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // The character right after the name must be '=', so a search for CODEX_HOME does not match
  // CODEX_HOME_OLD=x. The size test comes first to keep that index in range.
  if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=') return std::nullopt;
  rest.remove_prefix(name.size() + 1);
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const char quote = rest.front();
    auto end = rest.find(quote, 1);
    // For "a b" in double quotes the closing quote is at index 4, so three characters from index 1
    // give a b. Without a closing quote the rest of the line is the value.
    return std::string(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  // The '\r' drops the line ending of a CRLF file, since lines are split at '\n' alone.
  auto end = rest.find_first_of(" \t#;\r");
  return std::string(rest.substr(0, end));
}

std::string folderShown(const Engine& engine, const fs::path& folder) {
  return engine.shortenHomePath(pathToUTF8(folder));
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent follows links but needs folders that exist; the comparison of normalized paths
  // below covers a folder that has not been created yet.
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// One override per place the variable is set.
void eachSighting(const Platform& platform, const std::string& name,
                  const std::function<void(const EnvSighting&)>& report) {
  for (const auto& s : findEnvVariable(platform, name)) report(s);
}

void claudeCode(const Engine& engine, const fs::path& configPath, std::vector<ConfigOverride>& out) {
  const Platform& platform = engine.platform();
  eachSighting(platform, "ANTHROPIC_API_KEY", [&](const EnvSighting& s) {
    out.push_back({s.source, "ANTHROPIC_API_KEY=" + maskKey(s.value) +
                                 "：Claude Code 会把它当作 x-api-key 和我们的令牌一起发出，中转站不认它时会反复重试。"
                                 "删掉这个变量后重开终端"});
  });
  eachSighting(platform, "CLAUDE_CONFIG_DIR", [&](const EnvSighting& s) {
    // A variable that names the folder we write to changes nothing for the tool, so it is not
    // reported.
    if (sameFolder(pathFromUTF8(s.value), configPath.parent_path())) return;
    out.push_back({s.source, "CLAUDE_CONFIG_DIR=" + s.value + "：Claude Code 会改读那个文件夹，不再读 " +
                                 engine.shortenHomePath(pathToUTF8(configPath)) + "。删掉这个变量后重开终端"});
  });
  // The key saved by Claude Code's own sign-in is sent as x-api-key next to
  // ours (an OAuth sign-in is not).
  const fs::path global = homeFolder(platform) / ".claude.json";
  if (auto bytes = readFileBytes(global)) {
    if (auto doc = parseJSON(*bytes); doc && doc->is_object()) {
      auto it = doc->find("primaryApiKey");
      // The type is tested before get, which needs a string; a null or numeric primaryApiKey is
      // passed over like a missing one.
      if (it != doc->end() && it->is_string() && !it->get<std::string>().empty()) {
        out.push_back({engine.shortenHomePath(pathToUTF8(global)),
                       "Claude Code 登录保存的密钥 " + maskKey(it->get<std::string>()) +
                           " 会和我们的令牌一起发出。在终端运行 claude 后执行 /logout，或删掉该文件里的 primaryApiKey"});
      }
    }
  }
}

void codex(const Engine& engine, const fs::path& configPath, std::vector<ConfigOverride>& out) {
  const Platform& platform = engine.platform();
  // The variables are checked before config.toml is read, because the early returns further down
  // end the function and would otherwise hide these findings.
  eachSighting(platform, "CODEX_HOME", [&](const EnvSighting& s) {
    if (sameFolder(pathFromUTF8(s.value), configPath.parent_path())) return;
    out.push_back({s.source, "CODEX_HOME=" + s.value + "：Codex 会改读那个文件夹，不再读 " +
                                 folderShown(engine, configPath.parent_path()) + "（会提示 Not logged in）。删掉这个变量后重开终端"});
  });
  eachSighting(platform, "CODEX_API_KEY", [&](const EnvSighting& s) {
    out.push_back({s.source, "CODEX_API_KEY=" + maskKey(s.value) +
                                 "：Codex 会用它代替 auth.json 里的令牌。删掉这个变量后重开终端"});
  });
  auto bytes = readFileBytes(configPath);
  if (!bytes) return;
  auto doc = parseTOML(*bytes);
  if (!doc) return;
  auto profile = (*doc)["profile"].value<std::string>();
  if (!profile) return;
  // A profile without its own table or without model_provider gives an empty string here, not an
  // error.
  std::string provider = doc->at_path("profiles")[*profile]["model_provider"].value_or(std::string());
  std::string detail = "config.toml 顶层的 profile = \"" + *profile + "\"";
  // Only the middle clause depends on the provider: with "other" the message names it, with
  // "qorvane" or none it is left out. The entry itself is added for any top-level profile, since
  // the line alone is the problem.
  detail += provider.empty() || provider == "qorvane" ? "" : " 选了另一个供应商 " + provider;
  detail += "；新版 Codex 遇到这一行会直接拒绝启动。删掉这一行（需要时改用 codex --profile）";
  out.push_back({engine.shortenHomePath(pathToUTF8(configPath)), detail});
}

void openCode(const Engine& engine, const fs::path& configPath, std::vector<ConfigOverride>& out) {
  eachSighting(engine.platform(), "OPENCODE_CONFIG", [&](const EnvSighting& s) {
    const fs::path extra = pathFromUTF8(s.value);
    // The variable may point at the very file we wrote, and merging that over itself overrides
    // nothing.
    if (sameFolder(extra, configPath)) return;
    // OpenCode merges that file over ours: it wins only where it says
    // something about our provider or picks another model.
    auto bytes = readFileBytes(extra);
    if (!bytes) return;
    auto doc = parseJSON(*bytes);
    if (!doc || !doc->is_object()) return;
    std::string what;
    // A provider entry for qorvane is looked for first, and the model only when there is none, so
    // a file that does both is described by its provider. A model beginning with "qorvane/" still
    // goes through our provider and leaves the text empty.
    if (auto p = doc->find("provider"); p != doc->end() && p->is_object() && p->contains("qorvane"))
      what = "改写了 QorvaneAPI 供应商";
    else if (auto m = doc->find("model"); m != doc->end() && m->is_string() && !m->get<std::string>().starts_with("qorvane/"))
      what = "把模型换成了 " + m->get<std::string>();
    if (what.empty()) return;
    out.push_back({s.source, "OPENCODE_CONFIG=" + s.value + "：这个文件会叠加在我们的配置之上，它" + what +
                                 "。删掉这个变量或文件里的这一段"});
  });
}

}  // namespace

// Gives at most one sighting per place and does not merge equal values: a variable set under HKCU
// and inherited by this process appears twice, as each place is named by its own source. Blank
// values count as not set.
std::vector<EnvSighting> findEnvVariable(const Platform& platform, const std::string& name) {
  std::vector<EnvSighting> found;
  if (auto v = platform.getEnv(name); v && !trimSpace(*v).empty()) found.push_back({"环境变量", *v});
  const std::pair<RegistryHive, std::string> keys[] = {
      {RegistryHive::CurrentUser, "Environment"},
      {RegistryHive::LocalMachine, kMachineEnvironment},
  };
  for (const auto& [hive, key] : keys) {
    auto values = platform.registryStrings(hive, key, {name});
    if (!values) continue;
    auto it = values->find(name);
    if (it == values->end() || trimSpace(it->second).empty()) continue;
    found.push_back({std::string(hive == RegistryHive::CurrentUser ? "HKCU\\" : "HKLM\\") + key, it->second});
  }
  const fs::path home = homeFolder(platform);
  // With an empty home the file names below would resolve against the working directory.
  if (home.empty()) return found;
  for (const char* file : {".bashrc", ".zshrc", ".profile", ".bash_profile"}) {
    auto text = readFileBytes(home / file);
    if (!text) continue;
    std::optional<std::string> last;
    for (const auto& line : splitString(*text, '\n')) {
      // Later assignments replace earlier ones, as they do when a shell runs the file. An export
      // of x followed by an empty export therefore ends blank and is not reported.
      if (auto v = exportedValue(line, name)) last = *v;
    }
    if (last && !trimSpace(*last).empty()) found.push_back({std::string("~/") + file, *last});
  }
  return found;
}

std::vector<ConfigOverride> findOverrides(const Engine& engine, const std::string& id, const fs::path& configPath) {
  std::vector<ConfigOverride> out;
  if (id == "claude_cli") claudeCode(engine, configPath, out);
  else if (id == "codex") codex(engine, configPath, out);
  else if (id == "opencode") openCode(engine, configPath, out);
  return out;
}

// Folds all stale processes into a single entry carrying their count. A file whose time cannot be
// read, or an empty list of starts, gives no entry.
std::vector<ConfigOverride> findStaleProcesses(const std::string& toolName, const fs::path& configPath,
                                               const std::vector<std::int64_t>& processStarts) {
  std::error_code ec;
  const auto written = fs::last_write_time(configPath, ec);
  if (ec || processStarts.empty()) return {};
  const auto writtenAt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  std::size_t stale = 0;
  // Each comparison adds 0 or 1. For a file written at 100, starts of 90, 100 and 120 give 1: both
  // sides are whole seconds, and a start in the same second is not counted.
  for (auto start : processStarts) stale += start < writtenAt;
  if (stale == 0) return {};
  return {{"运行中的进程", toolName + " 有 " + std::to_string(stale) + " 个进程在配置写入之前就已打开，它们还在用旧配置。"
                                                                  "完全退出后重新打开（或点「重启」）"}};
}

}  // namespace qv
