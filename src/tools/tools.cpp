#include "tools/tools.h"

#include <array>

namespace qv {

// Each tool's record, in its own file.
const Tool& deepSeekHarnessTool();
const Tool& workBuddyTool();
const Tool& codeBuddyTool();
const Tool& claudeCLITool();
const Tool& claudeDesktopTool();
const Tool& codexTool();
const Tool& cherryStudioTool();
const Tool& openCodeTool();
const Tool& zcodeTool();
const Tool& qoderTool();

std::span<const Tool* const> allTools() {
  static const std::array<const Tool*, 10> table = {
      &deepSeekHarnessTool(), &workBuddyTool(), &codeBuddyTool(), &claudeCLITool(), &claudeDesktopTool(),
      &codexTool(),           &cherryStudioTool(), &openCodeTool(), &zcodeTool(),    &qoderTool(),
  };
  return table;
}

const Tool* findTool(std::string_view id) {
  for (const Tool* tool : allTools()) {
    if (tool->ID == id) return tool;
  }
  return nullptr;
}

}  // namespace qv
