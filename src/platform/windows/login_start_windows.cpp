/*
 * Adds, removes and looks up programs started at login, each stored as a named value under the
 * current user's Run key. The entry's id is the value name, so adding the same id again replaces
 * its command, and removal and lookup must use that id. Each function opens the key with only the
 * access it needs and closes it before judging the result.
 */
#include <windows.h>

#include "platform/login_start.h"
#include "platform/windows/wide.h"

namespace qv {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

Status addLoginStart(const Platform&, const LoginStart& entry) {
  HKEY key = nullptr;
  LONG r = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return fail("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " + win::errorText(r));
  const std::wstring data = win::toWide(windowsRunValue(entry));
  // The byte count includes the terminating null, as REG_SZ expects: three characters give (3 + 1)
  // * 2 = 8 bytes.
  r = ::RegSetValueExW(key, win::toWide(entry.id).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (r != ERROR_SUCCESS) return fail("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " + win::errorText(r));
  return {};
}

Status removeLoginStart(const Platform&, const std::string& id) {
  HKEY key = nullptr;
  LONG r = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  // A missing key means there is nothing to remove, which counts as success, as does a missing
  // value below.
  if (r == ERROR_FILE_NOT_FOUND) return {};
  if (r != ERROR_SUCCESS) return fail("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " + win::errorText(r));
  r = ::RegDeleteValueW(key, win::toWide(id).c_str());
  ::RegCloseKey(key);
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
    return fail("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " + win::errorText(r));
  }
  return {};
}

bool hasLoginStart(const Platform&, const std::string& id) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool found = ::RegQueryValueExW(key, win::toWide(id).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return found;
}

}  // namespace qv
