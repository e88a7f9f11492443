// Other processes of the user, by process id: asking one to end, naming
// it, and finding which one listens on a loopback TCP port. All functions
// are safe from several threads.
#pragma once

#include <optional>
#include <string>

namespace qv {

// Asks the process to end (POSIX: SIGTERM; Windows: TerminateProcess, since
// a program without a window has no message loop to ask). True when the
// request was delivered.
bool endProcess(long processID);

// Whether a process with this id exists.
bool processRunning(long processID);

// The process's program name ("nginx", "node.exe"); "" when unknown.
std::string processName(long processID);

// The id of the process that listens for TCP connections on `port` of the
// IPv4 loopback or any address; nullopt when none is found (or the system
// does not tell, for another user's process). Linux: /proc/net/tcp and the
// processes' open sockets. Windows: the TCP table with owning processes.
std::optional<long> listeningProcess(int port);

}  // namespace qv
