#include "gateway/claude_proxy.h"

namespace qv {
void StartClaudeDesktopProxy(Platform&) {}
}  // namespace qv
