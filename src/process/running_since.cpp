#include "process/running_since.h"

#include <charconv>

#include "process/ps_script.h"
#include "support/strings.h"

namespace qv {

namespace {

// One line per process: its start time in Unix seconds. Processes whose
// start time cannot be read (another user's) print nothing.
const std::string kStartTimes =
    R"PS(Get-Process -ErrorAction SilentlyContinue | Where-Object { @(%s) -contains $_.ProcessName } | ForEach-Object { try { ([DateTimeOffset]$_.StartTime).ToUnixTimeSeconds() } catch {} })PS";

}  // namespace

std::vector<std::int64_t> processStartTimes(Platform& platform, const Tool& tool) {
  if (!tool.processes || tool.processes->names.empty()) return {};
  std::vector<std::int64_t> starts;
  for (const auto& line : splitString(platform.runHiddenPS(fillPSScript(kStartTimes, quotePSNames(tool.processes->names))), '\n')) {
    const std::string text = trimSpace(line);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value > 0) starts.push_back(value);
  }
  return starts;
}

}  // namespace qv
