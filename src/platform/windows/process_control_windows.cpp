/*
 * Ends, checks and names processes by id, and finds the process listening on a TCP port. Each
 * process function opens its own short-lived handle with just the rights it needs. winsock2.h
 * comes before windows.h, which could otherwise pull in the older, conflicting winsock.h.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "platform/process_control.h"
#include "platform/windows/wide.h"

namespace qv {

bool endProcess(long processID) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processID));
  if (h == nullptr) return false;
  const bool ended = ::TerminateProcess(h, 0) != 0;
  ::CloseHandle(h);
  return ended;
}

bool processRunning(long processID) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(processID));
  // Access denied still proves that the process exists.
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signalled once the process has ended, so a zero wait that times out means
  // it is running.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

std::string processName(long processID) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processID));
  if (h == nullptr) return "";
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  std::string name;
  if (::QueryFullProcessImageNameW(h, 0, buffer.data(), &size)) {
    buffer.resize(size);
    const auto slash = buffer.find_last_of(L"\\/");
    name = win::toUTF8(slash == std::wstring::npos ? buffer : buffer.substr(slash + 1));
  }
  ::CloseHandle(h);
  return name;
}

std::optional<long> listeningProcess(int port) {
  std::vector<char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD r = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (r == ERROR_INSUFFICIENT_BUFFER) {
      // The table can grow between two calls, so some room is added to the reported size before
      // the next of the four attempts.
      buffer.resize(size + 4096);
      continue;
    }
    if (r != NO_ERROR) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      // The port is in network byte order: 8080 (0x1F90) reads as 0x901F until ntohs swaps it.
      if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) return static_cast<long>(row.dwOwningPid);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv
