#include "platform/windows/wide.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/environment.h"
#include "support/strings.h"
#include "support/utf8.h"

namespace qv::win {

std::wstring toWide(std::string_view utf8) {
  // The system call rejects a zero length, so empty text returns early.
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string toUTF8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

bool isValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!nextCodePoint(text, i)) return false;
  }
  return true;
}

}  // namespace

std::string consoleTextToUTF8(const std::string& bytes) {
  // Output that is already valid UTF-8 passes unchanged; only other bytes are read in the OEM code
  // page, the usual one for console programs.
  if (bytes.empty() || isValidUTF8(bytes)) return bytes;
  const UINT codePage = ::GetOEMCP();
  int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return toUTF8(wide);
}

std::wstring quoteArgument(std::wstring_view argument) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, and the quote escaped.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::string errorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // Inserts are ignored because no values are supplied for placeholders such as %1.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? toUTF8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer != nullptr) ::LocalFree(buffer);
  // System messages end in a line break, which is trimmed so that the text fits into a longer
  // message.
  return trimSpace(text);
}

// Sorted by name, as Windows expects.
std::wstring environmentBlock() {
  if (usingProcessEnvironment()) return {};
  std::vector<std::wstring> entries;
  for (const auto& [name, value] : environment().variables()) entries.push_back(toWide(name + "=" + value));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return toLowerASCII(toUTF8(a)) < toLowerASCII(toUTF8(b));
  });
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

}  // namespace qv::win
