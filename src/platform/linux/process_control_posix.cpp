/*
 * Signals and identifies processes by id, and finds which one listens on a port. The port search
 * has two stages: the kernel's TCP tables turn the port into socket inodes, then each process's
 * open descriptors in /proc are compared with them.
 */
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_control.h"

namespace qv {

namespace fs = std::filesystem;

bool endProcess(long processID) {
  // kill treats 0 and negative ids as process groups, so these are refused.
  return processID > 0 && ::kill(static_cast<pid_t>(processID), SIGTERM) == 0;
}

bool processRunning(long processID) {
  // Signal 0 only tests for existence; EPERM means the process exists but may not be signalled by
  // us.
  return processID > 0 && (::kill(static_cast<pid_t>(processID), 0) == 0 || errno == EPERM);
}

// The kernel cuts this name to 15 characters; a process that is gone gives "".
std::string processName(long processID) {
  std::ifstream in("/proc/" + std::to_string(processID) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

namespace {

// The inodes of listening sockets on `port` in one of /proc/net/tcp{,6}:
// lines of "sl local_address rem_address st ... inode", addresses in hex,
// state 0A is LISTEN.
void listeningInodes(const char* table, int port, std::vector<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  // Skips the heading line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos) continue;
    // The part after the colon is the port in hex: "0100007F:1F90" gives 8080. The stored text has
    // the form of a descriptor's link target, so the two compare directly.
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back("socket:[" + inode + "]");
  }
}

}  // namespace

std::optional<long> listeningProcess(int port) {
  std::vector<std::string> inodes;
  listeningInodes("/proc/net/tcp", port, inodes);
  listeningInodes("/proc/net/tcp6", port, inodes);
  if (inodes.empty()) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string name = proc->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdec;
    // A process whose descriptors we may not list sets fdec and is passed over.
    for (fs::directory_iterator fd(proc->path() / "fd", fdec); !fdec && fd != end; fd.increment(fdec)) {
      std::error_code lec;
      const std::string target = fs::read_symlink(fd->path(), lec).string();
      for (const auto& inode : inodes) {
        if (target == inode) return std::stol(name);
      }
    }
  }
  return std::nullopt;
}

}  // namespace qv
