// The user's proxy setting on Windows: WinHTTP's view of the user's Internet
// settings (what the system's proxy page and proxy clients set), and, where
// WinHTTP gives no fixed proxy, the same setting read from the registry
// values that those programs write.
#include <windows.h>
#include <winhttp.h>

#include "platform/system_proxy.h"
#include "platform/windows/wide.h"

namespace qv {

namespace {

std::string takeGlobal(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = win::toUTF8(text);
  ::GlobalFree(text);
  return out;
}

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::wstring registryText(const wchar_t* name) {
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     nullptr, &size) != ERROR_SUCCESS ||
      size == 0)
    return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     value.data(), &size) != ERROR_SUCCESS)
    return {};
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

bool registryProxyEnabled() {
  DWORD value = 0;
  DWORD size = sizeof value;
  return ::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
         value != 0;
}

}  // namespace

SystemProxySettings systemProxySettings() {
  SystemProxySettings out;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    out.server = takeGlobal(config.lpszProxy);
    out.bypass = takeGlobal(config.lpszProxyBypass);
    out.pacURL = takeGlobal(config.lpszAutoConfigUrl);
  }
  if (out.server.empty() && registryProxyEnabled()) {
    out.server = win::toUTF8(registryText(L"ProxyServer"));
    out.bypass = win::toUTF8(registryText(L"ProxyOverride"));
  }
  if (out.pacURL.empty()) out.pacURL = win::toUTF8(registryText(L"AutoConfigURL"));
  return out;
}

}  // namespace qv
