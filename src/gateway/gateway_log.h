// The background gateway's log: a few lines about its own life (start,
// port, configuration reloads, failures) in the data folder, so a user or
// support can see why Claude Desktop got no answer. It never holds a key, a
// token or a request. Bounded: when it grows past its cap it becomes
// "<name>.1" (replacing the one before) and a new file begins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace qv {

class GatewayLog {
 public:
  explicit GatewayLog(std::filesystem::path file, std::uintmax_t capBytes = 256 * 1024);

  // Appends "<UTC time> <text>\n". Failures to write are ignored: the log
  // must never stop the gateway. Safe from several threads.
  void line(std::string_view text);

  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
  std::uintmax_t cap_;
  std::mutex mu_;
};

}  // namespace qv
