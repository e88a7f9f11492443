#include "configurator/writer_table.h"

#include <iterator>

namespace qv {

namespace {

// One line per tool id. A tool in the catalogue without a line here answers
// "未实现的应用适配器: <id>".
const WriterEntry kWriters[] = {
    {"claude_cli", configureClaudeCLI, WriterURL::Base},
    {"codex", configureCodex, WriterURL::BaseWithV1},
    {"opencode", configureOpenCode, WriterURL::BaseWithV1},
    {"codebuddy", configureBuddyModels, WriterURL::BaseWithV1},
    {"workbuddy", configureBuddyModels, WriterURL::BaseWithV1},
    {"zcode", configureZCode, WriterURL::BaseWithV1},
    {"qoder", configureQoder, WriterURL::BaseWithV1},
    {"claude_desktop", configureClaudeDesktop, WriterURL::Base},
    {"cherry_studio", configureCherryStudio, WriterURL::Base},
    {"deepseek_harness", configureDeepSeekHarness, WriterURL::BaseWithV1},
};

}  // namespace

const WriterEntry* findWriter(const std::string& appID) {
  for (const auto& w : kWriters) {
    if (appID == w.appID) return &w;
  }
  return nullptr;
}

}  // namespace qv
