#include "platform/long_path.h"

#include <vector>

namespace qv::os {

std::wstring longPathForm(std::wstring_view path) {
  if (path.size() < kLongPathThreshold) return std::wstring(path);
  std::wstring p(path);
  for (auto& c : p) {
    if (c == L'/') c = L'\\';
  }
  if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\")) return std::wstring(path);

  std::wstring prefix;
  std::wstring_view rest;
  const bool drive = p.size() >= 3 && p[1] == L':' && p[2] == L'\\' &&
                     ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
  if (drive) {
    prefix = L"\\\\?\\" + p.substr(0, 2);
    rest = std::wstring_view(p).substr(3);
  } else if (p.starts_with(L"\\\\")) {
    // \\server\share: both stay as the root.
    std::wstring_view unc = std::wstring_view(p).substr(2);
    const auto server = unc.find(L'\\');
    if (server == std::wstring_view::npos) return std::wstring(path);
    const auto share = unc.find(L'\\', server + 1);
    prefix = L"\\\\?\\UNC\\" + std::wstring(unc.substr(0, share));
    rest = share == std::wstring_view::npos ? std::wstring_view() : unc.substr(share + 1);
  } else {
    return std::wstring(path);
  }

  std::vector<std::wstring_view> parts;
  while (!rest.empty()) {
    const auto end = rest.find(L'\\');
    const std::wstring_view part = rest.substr(0, end);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::wstring out = prefix;
  for (const auto& part : parts) {
    out += L'\\';
    out += part;
  }
  if (parts.empty()) out += L'\\';
  return out;
}

}  // namespace qv::os
