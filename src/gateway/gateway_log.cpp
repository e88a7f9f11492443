#include "gateway/gateway_log.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "files/file_io.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// "2026-12-15T19:40:02Z"
std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // Time since UTC midnight: 70802 seconds for 19:40:02.
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

}  // namespace

GatewayLog::GatewayLog(fs::path file, std::uintmax_t capBytes) : file_(std::move(file)), cap_(capBytes) {}

void GatewayLog::line(std::string_view text) {
  const std::string entry = utcNow() + " " + std::string(text) + "\n";
  std::lock_guard lock(mu_);
  std::error_code ec;
  const auto size = fs::file_size(file_, ec);
  // With a cap of 262144, a 262100-byte file and a 60-byte entry make 262160 and rotate; a missing
  // file sets ec and skips this.
  if (!ec && size + entry.size() > cap_) {
    const fs::path old = withSuffix(file_, ".1");
    fs::remove(old, ec);
    // If this fails, the entry is still appended to the current file.
    fs::rename(file_, old, ec);
  }
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << entry;
}

}  // namespace qv
