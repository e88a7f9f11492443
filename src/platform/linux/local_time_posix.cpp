#include "platform/local_time.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv {

std::tm localTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::tm{};
  return local;
}

namespace {

// "Area/Location" names only: no blanks, no leading "/", no "..".
bool looksLikeZoneName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                         c == '_' || c == '-' || c == '+';
    if (!allowed) return false;
  }
  return name.find('/') != std::string::npos || name == "UTC";
}

}  // namespace

std::string localTimeZoneName() {
  // TZ first ("Asia/Shanghai" or ":Asia/Shanghai"), then the zone file the
  // system links to, then Debian's /etc/timezone.
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string name = tz;
    if (name.starts_with(':')) name.erase(0, 1);
    if (const auto at = name.find("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
    if (looksLikeZoneName(name)) return name;
  }
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  if (const auto at = target.find("zoneinfo/"); !ec && at != std::string::npos) {
    std::string name = target.substr(at + 9);
    if (looksLikeZoneName(name)) return name;
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (file && std::getline(file, name) && looksLikeZoneName(name)) return name;
  return "";
}

}  // namespace qv
