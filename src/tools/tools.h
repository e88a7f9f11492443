// The ten supported tools, in the order of every scan: one table, built
// once.
#pragma once

#include <span>
#include <string_view>

#include "tools/tool.h"

namespace qv {

// Every tool, in catalogue order.
std::span<const Tool* const> allTools();

// The tool with exactly this id, or nullptr.
const Tool* findTool(std::string_view id);

}  // namespace qv
