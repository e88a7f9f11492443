#include "configurator/overrides.h"

#include <cctype>
#include <chrono>
#include <map>
#include <functional>
#include <optional>

#include "configurator/formats/toml_writer.h"
#include "files/file_io.h"
#include "support/utf8_path.h"
#include "support/strings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMachineEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The shell start files read as a shell would for the lines that set
// variables: `export A=1 B=2`, `NAME=x` then `export NAME`, `unset NAME`,
// quotes, and `~`, `$HOME`, `${HOME}` and variables set earlier in the
// file expanded. Anything else a shell would work out at run time (a
// command substitution, a variable not set in the file) makes the value
// uncertain. Control flow is not followed: every line counts.
class StartFileReader {
 public:
  explicit StartFileReader(std::string home) : home_(std::move(home)) {}

  struct Variable {
    std::string value;
    bool exported = false;
    bool certain = true;
  };

  void read(const std::string& text) {
    for (const auto& line : splitString(text, '\n')) statementLine(line);
  }

  const std::map<std::string, Variable>& variables() const { return vars_; }

 private:
  struct Word {
    std::string text;
    bool certain = true;
    bool quotedStart = false;  // the word began with a quote (no assignment name before it)
  };

  static bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // Splits a line into statements (at unquoted ';', '&&', '||') of words.
  void statementLine(const std::string& line) {
    std::vector<Word> words;
    std::size_t i = 0;
    auto flush = [&] {
      if (!words.empty()) statement(words);
      words.clear();
    };
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '#') break;
      if (c == ';' || c == '&' || c == '|') {
        flush();
        ++i;
        continue;
      }
      words.push_back(word(line, i));
    }
    flush();
  }

  Word word(const std::string& line, std::size_t& i) {
    Word w;
    w.quotedStart = line[i] == '"' || line[i] == '\'';
    bool atStart = true;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == ';' || c == '&' || c == '|') break;
      if (c == '\'') {
        auto end = line.find('\'', i + 1);
        if (end == std::string::npos) {
          w.certain = false;
          end = line.size();
        }
        w.text += line.substr(i + 1, end - i - 1);
        i = std::min(end + 1, line.size());
      } else if (c == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size()) {
            w.text += line[i + 1];
            i += 2;
          } else if (line[i] == '$' || line[i] == '`') {
            expand(line, i, w);
          } else {
            w.text += line[i++];
          }
        }
        if (i >= line.size()) w.certain = false;
        ++i;
      } else if (c == '\\' && i + 1 < line.size()) {
        w.text += line[i + 1];
        i += 2;
      } else if (c == '$' || c == '`') {
        expand(line, i, w);
      } else if (c == '~' && (atStart || (!w.text.empty() && w.text.back() == '=' ))) {
        // A tilde at the start of a word or of an assignment's value.
        if (i + 1 == line.size() || line[i + 1] == '/' || line[i + 1] == ' ' || line[i + 1] == ';') {
          w.text += home_;
        } else {
          w.certain = false;  // another user's home
          w.text += c;
        }
        ++i;
      } else {
        w.text += c;
        ++i;
      }
      atStart = false;
    }
    return w;
  }

  // `$NAME`, `${NAME}`: HOME or a variable set earlier; anything else
  // (`$(…)`, backquotes, `${X:-y}`, unknown names) leaves the value uncertain.
  void expand(const std::string& line, std::size_t& i, Word& w) {
    if (line[i] == '`') {
      auto end = line.find('`', i + 1);
      i = end == std::string::npos ? line.size() : end + 1;
      w.certain = false;
      return;
    }
    std::string name;
    std::size_t j = i + 1;
    if (j < line.size() && line[j] == '{') {
      auto end = line.find('}', j);
      name = line.substr(j + 1, end == std::string::npos ? std::string::npos : end - j - 1);
      i = end == std::string::npos ? line.size() : end + 1;
    } else if (j < line.size() && line[j] == '(') {
      int depth = 0;
      for (; j < line.size(); ++j) {
        if (line[j] == '(') ++depth;
        if (line[j] == ')' && --depth == 0) break;
      }
      i = std::min(j + 1, line.size());
      w.certain = false;
      return;
    } else {
      while (j < line.size() && isNameChar(line[j])) name += line[j++];
      i = j;
      if (name.empty()) {
        w.text += '$';
        return;
      }
    }
    bool plain = !name.empty() && isNameStart(name[0]);
    for (char c : name) plain = plain && isNameChar(c);
    if (!plain) {
      w.certain = false;
      return;
    }
    if (name == "HOME") {
      w.text += home_;
      return;
    }
    auto known = vars_.find(name);
    if (known == vars_.end()) {
      w.certain = false;
      return;
    }
    w.text += known->second.value;
    w.certain = w.certain && known->second.certain;
  }

  // NAME=value as a word; nullopt when the word is not an assignment.
  static std::optional<std::pair<std::string, std::string>> assignment(const Word& w) {
    if (w.quotedStart) return std::nullopt;
    auto eq = w.text.find('=');
    if (eq == std::string::npos || eq == 0 || !isNameStart(w.text[0])) return std::nullopt;
    for (std::size_t k = 0; k < eq; ++k) {
      if (!isNameChar(w.text[k])) return std::nullopt;
    }
    return std::pair{w.text.substr(0, eq), w.text.substr(eq + 1)};
  }

  void statement(const std::vector<Word>& words) {
    const std::string& first = words[0].text;
    if (first == "export" || ((first == "declare" || first == "typeset") && words.size() > 1 && words[1].text == "-x")) {
      for (std::size_t k = first == "export" ? 1 : 2; k < words.size(); ++k) {
        if (words[k].text.starts_with("-")) continue;
        if (auto a = assignment(words[k])) {
          vars_[a->first] = {a->second, true, words[k].certain};
        } else if (!words[k].text.empty()) {
          vars_[words[k].text].exported = true;
        }
      }
      return;
    }
    if (first == "unset") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        if (!words[k].text.starts_with("-")) vars_.erase(words[k].text);
      }
      return;
    }
    // Plain assignments; before a command they are that command's only.
    std::size_t k = 0;
    std::vector<std::pair<std::pair<std::string, std::string>, bool>> set;
    for (; k < words.size(); ++k) {
      auto a = assignment(words[k]);
      if (!a) break;
      set.push_back({*a, words[k].certain});
    }
    if (k < words.size()) return;
    for (const auto& [a, certain] : set) {
      Variable& v = vars_[a.first];
      v.value = a.second;
      v.certain = certain;
    }
  }

  std::string home_;
  std::map<std::string, Variable> vars_;
};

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

// One override per place the variable is set. A value the start file
// does not give for sure is reported as possible, leading with "可能：".
void eachSighting(const Platform& platform, const std::string& name, std::vector<ConfigOverride>& out,
                  const std::function<std::optional<std::string>(const EnvSighting&)>& detail) {
  for (const auto& s : findEnvVariable(platform, name)) {
    auto text = detail(s);
    if (!text) continue;
    if (s.certain) out.push_back({s.source, *text});
    else out.push_back({s.source, "可能：" + *text + "（这个值要到终端里才能确定）", true});
  }
}

// A folder variable that names the folder we wrote is no override.
std::optional<std::string> folderOverride(const EnvSighting& s, const fs::path& ours, const std::string& detail) {
  if (s.certain && sameFolder(pathFromUTF8(s.value), ours)) return std::nullopt;
  return detail;
}

}  // namespace

void claudeCodeOverrides(const Engine& engine, const fs::path& configPath, const std::string& ownKey,
                std::vector<ConfigOverride>& out) {
  const Platform& platform = engine.platform();
  eachSighting(platform, "ANTHROPIC_API_KEY", out, [&](const EnvSighting& s) -> std::optional<std::string> {
    if (s.certain && trimSpace(s.value) == ownKey) return std::nullopt;  // our own key, sent twice
    return "ANTHROPIC_API_KEY=" + maskKey(s.value) +
           "：Claude Code 会把它当作 x-api-key 和我们的令牌一起发出，中转站不认它时会反复重试。删掉这个变量后重开终端";
  });
  eachSighting(platform, "CLAUDE_CONFIG_DIR", out, [&](const EnvSighting& s) {
    return folderOverride(s, configPath.parent_path(),
                          "CLAUDE_CONFIG_DIR=" + s.value + "：Claude Code 会改读那个文件夹，不再读 " +
                              engine.shortenHomePath(pathToUTF8(configPath)) + "。删掉这个变量后重开终端");
  });
  // A Console sign-in's primaryApiKey in ~/.claude.json is not sent while
  // the settings name a key (Claude Code only shows a banner): no override.
}

void codexOverrides(const Engine& engine, const fs::path& configPath, const std::string& ownKey,
           std::vector<ConfigOverride>& out) {
  const Platform& platform = engine.platform();
  eachSighting(platform, "CODEX_HOME", out, [&](const EnvSighting& s) {
    return folderOverride(s, configPath.parent_path(),
                          "CODEX_HOME=" + s.value + "：Codex 会改读那个文件夹，不再读 " +
                              folderShown(engine, configPath.parent_path()) +
                              "（会提示 Not logged in）。删掉这个变量后重开终端");
  });
  eachSighting(platform, "CODEX_API_KEY", out, [&](const EnvSighting& s) -> std::optional<std::string> {
    if (s.certain && trimSpace(s.value) == ownKey) return std::nullopt;
    return "CODEX_API_KEY=" + maskKey(s.value) + "：Codex 会用它代替 auth.json 里的令牌。删掉这个变量后重开终端";
  });
  auto bytes = readFileBytes(configPath);
  if (!bytes) return;
  auto doc = parseTOML(*bytes);
  if (!doc) return;
  auto profile = (*doc)["profile"].value<std::string>();
  if (!profile) return;
  std::string provider = doc->at_path("profiles")[*profile]["model_provider"].value_or(std::string());
  std::string detail = "config.toml 顶层的 profile = \"" + *profile + "\"";
  detail += provider.empty() || provider == "qorvane" ? "" : " 选了另一个供应商 " + provider;
  detail += "；新版 Codex 遇到这一行会直接拒绝启动。删掉这一行（需要时改用 codex --profile）";
  out.push_back({engine.shortenHomePath(pathToUTF8(configPath)), detail});
}

namespace {

std::optional<Json> providerIn(const fs::path& file) {
  auto bytes = readFileBytes(file);
  if (!bytes) return std::nullopt;
  auto doc = parseJSON(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto p = doc->find("provider");
  if (p == doc->end() || !p->is_object()) return std::nullopt;
  auto ours = p->find("qorvane");
  if (ours == p->end()) return std::nullopt;
  return copyJSON(*ours);
}

}  // namespace

void openCodeOverrides(const Engine& engine, const fs::path& configPath, const std::string&,
                       std::vector<ConfigOverride>& out) {
  eachSighting(engine.platform(), "OPENCODE_CONFIG", out, [&](const EnvSighting& s) -> std::optional<std::string> {
    if (!s.certain) return "OPENCODE_CONFIG=" + s.value + "：这个文件会叠加在我们的配置之上。确认它没有改写 QorvaneAPI 供应商或模型";
    const fs::path extra = pathFromUTF8(s.value);
    if (sameFolder(extra, configPath)) return std::nullopt;
    // OpenCode merges that file over ours: it wins only where it says
    // something else about our provider or picks another model.
    auto bytes = readFileBytes(extra);
    if (!bytes) return std::nullopt;
    auto doc = parseJSON(*bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    std::string what;
    if (auto theirs = providerIn(extra)) {
      auto ours = providerIn(configPath);
      if (!ours || !sameJSON(*ours, *theirs)) what = "改写了 QorvaneAPI 供应商";
    }
    if (auto m = doc->find("model");
        what.empty() && m != doc->end() && m->is_string() && !m->get<std::string>().starts_with("qorvane/"))
      what = "把模型换成了 " + m->get<std::string>();
    if (what.empty()) return std::nullopt;
    return "OPENCODE_CONFIG=" + s.value + "：这个文件会叠加在我们的配置之上，它" + what + "。删掉这个变量或文件里的这一段";
  });
}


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
  if (home.empty()) return found;
  for (const char* file : {".bashrc", ".zshrc", ".profile", ".bash_profile"}) {
    auto text = readFileBytes(home / file);
    if (!text) continue;
    StartFileReader reader(pathToUTF8(home));
    reader.read(*text);
    auto v = reader.variables().find(name);
    if (v == reader.variables().end() || !v->second.exported) continue;
    if (v->second.certain && trimSpace(v->second.value).empty()) continue;
    found.push_back({std::string("~/") + file, v->second.value, v->second.certain});
  }
  return found;
}

std::vector<ConfigOverride> findOverrides(const Engine& engine, const Tool& tool, const fs::path& configPath,
                                          const std::string& ownKey) {
  std::vector<ConfigOverride> out;
  if (tool.findOverrides != nullptr) tool.findOverrides(engine, configPath, trimSpace(ownKey), out);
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
