#include "testing/raw_http.h"

#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace qv::testing {

bool RawSender::send(std::string_view bytes) { return sendAll(fd_, bytes); }

bool RawSender::sendRepeated(std::string_view piece, std::size_t total) {
  std::string block;
  while (block.size() < 256 * 1024) block.append(piece);
  while (total > 0) {
    const std::size_t n = std::min(total, block.size());
    if (!send(std::string_view(block).substr(0, n))) return false;
    total -= n;
  }
  return true;
}

bool RawSender::sendChunked(std::size_t total) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string chunk = "100000\r\n" + std::string(kMiB, 'x') + "\r\n";
  for (std::size_t sent = 0; sent < total; sent += kMiB) {
    if (!send(chunk)) return false;
  }
  return send("0\r\n\r\n");
}

std::vector<int> RawExchange::statuses() const {
  std::vector<int> out;
  // Status lines; the probes' bodies never hold one.
  for (std::size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    if (at + 12 <= received.size()) out.push_back(std::stoi(received.substr(at + 9, 3)));
  }
  return out;
}

std::vector<std::string> RawExchange::firstHeaderLines() const {
  std::vector<std::string> lines;
  const auto end = received.find("\r\n\r\n");
  std::size_t at = received.find("\r\n");
  while (at != std::string::npos && at < end) {
    const auto next = received.find("\r\n", at + 2);
    lines.push_back(received.substr(at + 2, next - at - 2));
    at = next;
  }
  return lines;
}

RawExchange rawExchange(int port, const std::function<void(RawSender&)>& sender, std::chrono::milliseconds limit) {
  RawExchange result;
  const SocketHandle fd = openTcpSocket();
  if (!connectLoopback(fd, port)) {
    closeSocket(fd);
    result.closed = true;
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([fd, &sender] {
    RawSender s(fd);
    sender(s);
  });
  char buf[64 * 1024];
  for (;;) {
    const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (left.count() <= 0) break;
    if (!readableWithin(fd, left)) continue;
    const long n = receiveSome(fd, buf, sizeof buf);
    if (n <= 0) {
      result.closed = true;
      break;
    }
    result.received.append(buf, static_cast<std::size_t>(n));
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Unblocks a sender still writing.
  shutdownBoth(fd);
  writer.join();
  closeSocket(fd);
  return result;
}

#ifdef _WIN32

// This process's working set and open handles (the probes only ask about
// the process they run in on Windows).
std::size_t residentKiB(int) {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize / 1024;
}

std::size_t openDescriptors(int) {
  DWORD count = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &count)) return 0;
  return count;
}

#else

namespace {

std::filesystem::path procOf(int pid) {
  return pid == 0 ? std::filesystem::path("/proc/self") : std::filesystem::path("/proc") / std::to_string(pid);
}

}  // namespace

std::size_t residentKiB(int pid) {
  std::ifstream in(procOf(pid) / "status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      std::size_t kib = 0;
      in >> kib;
      return kib;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

std::size_t openDescriptors(int pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(procOf(pid) / "fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

#endif

}  // namespace qv::testing
