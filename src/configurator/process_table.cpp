/*
 * Looks up a desktop tool's process names and launch keywords by id in a fixed table, built once
 * on the first call and then shared.
 */
#include "configurator/process_table.h"

namespace qv {

ProcessSpec getProcessSpec(const std::string& id) {
  struct Row {
    const char* id;
    std::vector<std::string> names;
    std::vector<std::string> keywords;
  };
  static const std::vector<Row> table = {
      {"codex", {"ChatGPT", "Codex"}, {"OpenAI.Codex", "Codex", "ChatGPT"}},
      {"qoder", {"Qoder", "QoderCN"}, {"Qoder"}},
      {"zcode", {"ZCode"}, {"ZCode"}},
      {"codebuddy", {"CodeBuddy CN", "CodeBuddy"}, {"CodeBuddy"}},
      {"workbuddy", {"WorkBuddy"}, {"WorkBuddy"}},
      {"cherry_studio", {"Cherry Studio", "CherryStudio"}, {"Cherry Studio", "CherryStudio"}},
      {"claude_desktop", {"Claude"}, {"Claude"}},
      {"deepseek_harness",
       {"DSH Desktop", "DSH NEXT", "DeepSeek Harness", "dsh-desktop"},
       {"DSH Desktop", "DSH NEXT", "DeepSeek Harness", "dsh-desktop"}},
  };
  for (const auto& row : table) {
    // Returns copies of the row's lists, so a caller may change its result without touching the
    // table.
    if (id == row.id) return {row.names, row.keywords, true};
  }
  // An unknown id gives empty lists with found left false.
  return {};
}

}  // namespace qv
