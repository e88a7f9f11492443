#include <windows.h>

#include "support/utf8_path.h"
#include "platform/process_watch.h"
#include "platform/windows/wide.h"

namespace qv {

bool waitForProcessEnd(long pid, std::chrono::milliseconds limit) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // No such process (any more).
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  ::CloseHandle(process);
  // A timeout and a failed wait both give false.
  return waited == WAIT_OBJECT_0;
}

Result<std::optional<int>> startAndWatch(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds grace) {
  std::wstring line = win::quoteArgument(program.wstring());
  for (const auto& a : args) {
    line += L' ';
    line += win::quoteArgument(win::toWide(a));
  }
  STARTUPINFOW info{};
  info.cb = sizeof info;
  PROCESS_INFORMATION process{};
  const std::wstring folder = program.parent_path().wstring();
  std::wstring env = win::environmentBlock();
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                        env.empty() ? nullptr : env.data(), folder.empty() ? nullptr : folder.c_str(), &info,
                        &process)) {
    return fail("start " + pathToUTF8(program) + ": " + win::errorText(::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  std::optional<int> exitCode;
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    exitCode = static_cast<int>(code);
  }
  ::CloseHandle(process.hProcess);
  return exitCode;
}

}  // namespace qv
