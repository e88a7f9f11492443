// Handing a self-update over to a script that outlives the program. A
// running executable cannot always be overwritten (never on Windows), so the
// program writes a small script, starts it detached and quits; the script
// waits until the program's process has ended (checking once a second),
// copies the verified download over the executable, deletes the download,
// starts the executable and deletes itself. If the copy fails, the old
// executable is started all the same.
//
// The script text is built by pure functions, one per platform, so both can
// be checked byte for byte on any machine; writing and starting it is the
// platform's own (update_handover_*.cpp in linux/ and windows/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/result.h"

namespace qv {

// The Windows batch script: UTF-8 text, lines ended by a single line feed.
// Every "%" in a path is written as "%%", so cmd takes it literally instead
// of expanding a variable.
std::string windowsUpdateScript(long processID, std::string_view downloadPath, std::string_view executablePath);

// The POSIX shell script with the same steps. Paths are single-quoted, so no
// character in them can change what the script runs; after the copy the
// executable gets `executableMode` (its permission bits before the update),
// so it stays runnable even if the copy had to create it anew.
std::string posixUpdateScript(long processID, std::string_view downloadPath, std::string_view executablePath,
                              std::filesystem::perms executableMode);

// The script's file name for a Unix time in whole seconds:
// "qorvane-ai-apply-<t>.bat" on Windows, "qorvane-ai-apply-<t>.sh" on POSIX.
std::string updateScriptFileName(std::int64_t unixSeconds);

// Writes this platform's script to `scriptPath` (permission 0644), replacing
// any file of that name; a file that cannot be replaced, or a link, is never
// written through. Fails with the file system's text.
Status writeUpdateScript(const std::filesystem::path& scriptPath, long processID,
                         const std::filesystem::path& downloadPath, const std::filesystem::path& executablePath);

// Starts the written script detached, without waiting for it, so it outlives
// this process. Fails with the platform's text.
Status startUpdateScript(Platform& platform, const std::filesystem::path& scriptPath);

}  // namespace qv
