// Named points inside the program's multi-step writes (configure, undo)
// where a test can hold the process to kill it there, and so see what a
// crash at that step leaves behind. Nothing happens unless a hook is set;
// only the browser tests' twin executable sets one.
#pragma once

#include <functional>
#include <string_view>

namespace qv {

void setStopPointHook(std::function<void(std::string_view step)> hook);

// Calls the hook, if any, with the step's name.
void stopPoint(std::string_view step);

}  // namespace qv
