// The self-update hand-over on Windows: a batch script run by cmd, started
// minimised through "start" so it is not tied to this process.
#include <fstream>

#include "platform/update_handover.h"

namespace qv {

std::string updateScriptFileName(std::int64_t unixSeconds) {
  return "qorvane-ai-apply-" + std::to_string(unixSeconds) + ".bat";
}

Status writeUpdateScript(const std::filesystem::path& scriptPath, long processID,
                         const std::filesystem::path& downloadPath, const std::filesystem::path& executablePath) {
  // u8string yields char8_t in C++20, so the bytes are copied into a plain string.
  auto utf8 = [](const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  const std::string text = windowsUpdateScript(processID, utf8(downloadPath), utf8(executablePath));
  // Binary mode writes the script's line endings exactly as generated.
  std::ofstream out(scriptPath, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected("open " + utf8(scriptPath) + ": cannot create the file");
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check, because buffered data may fail to reach the disk only at this point.
  out.close();
  if (!out) return std::unexpected("write " + utf8(scriptPath) + ": cannot write the file");
  return {};
}

Status startUpdateScript(Platform& platform, const std::filesystem::path& scriptPath) {
  std::filesystem::path cmd = platform.lookPath("cmd");
  // Without a found path, the bare name leaves the search to the start itself.
  if (cmd.empty()) cmd = "cmd";
  auto s = scriptPath.u8string();
  // With /C this cmd ends after running start, while the script goes on in its own minimised
  // window.
  return platform.startProgram(cmd, {"/C", "start", "", "/MIN", std::string(s.begin(), s.end())});
}

}  // namespace qv
