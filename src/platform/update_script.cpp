#include <cstdio>

#include "platform/update_handover.h"
#include "support/strings.h"

namespace qv {

namespace {

// Inside a batch file "%%" is one literal "%"; a single one would start a
// variable reference such as %PATH%.
std::string batchPath(std::string_view path) { return replaceAll(std::string(path), "%", "%%"); }

// A single-quoted word: nothing inside is special to the shell except the
// quote itself, which is closed, escaped and reopened.
std::string shellQuote(std::string_view text) { return "'" + replaceAll(std::string(text), "'", "'\\''") + "'"; }

}  // namespace

std::string windowsUpdateScript(long processID, std::string_view downloadPath, std::string_view executablePath) {
  const std::string download = batchPath(downloadPath);
  const std::string exe = batchPath(executablePath);
  const std::string id = std::to_string(processID);
  return "@echo off\n"
         "chcp 65001 >nul\n"
         ":wait_loop\n"
         "tasklist /FI \"PID eq " + id + "\" 2>NUL | find /I \"" + id + "\" >NUL\n"
         "if \"%ERRORLEVEL%\"==\"0\" (\n"
         "  timeout /t 1 /nobreak >nul\n"
         "  goto wait_loop\n"
         ")\n"
         "copy /Y \"" + download + "\" \"" + exe + "\" >nul\n"
         "if exist \"" + download + "\" del /F /Q \"" + download + "\" >nul 2>&1\n"
         "start \"\" \"" + exe + "\"\n"
         "del /F /Q \"%~f0\" >nul 2>&1\n";
}

std::string posixUpdateScript(long processID, std::string_view downloadPath, std::string_view executablePath,
                              std::filesystem::perms executableMode) {
  const std::string download = shellQuote(downloadPath);
  const std::string exe = shellQuote(executablePath);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(executableMode & std::filesystem::perms::all));
  return "#!/bin/sh\n"
         "while kill -0 " + std::to_string(processID) + " 2>/dev/null; do\n"
         "  sleep 1\n"
         "done\n"
         "if cp -- " + download + " " + exe + "; then\n"
         "  chmod " + mode + " " + exe + "\n"
         "fi\n"
         "rm -f -- " + download + "\n" +
         exe + " </dev/null >/dev/null 2>&1 &\n"
         "rm -f -- \"$0\"\n";
}

}  // namespace qv
