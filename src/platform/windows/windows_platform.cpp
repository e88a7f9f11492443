// Platform for Windows, through the wide-character Win32 API with UTF-8 on
// the program's side: the registry, PowerShell with a hidden window, starting
// programs, and the user's folders.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <thread>

#include "support/utf8_path.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "support/strings.h"

namespace qv {

namespace {

using win::toUTF8;
using win::toWide;

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const std::wstring wide = toWide(name);
    DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(n);
    return toUTF8(value);
  }

  std::vector<std::pair<std::string, std::string>> variables() const override {
    std::vector<std::pair<std::string, std::string>> out;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return out;
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring entry(e);
      // Names such as "=C:" (the current folder of a drive) begin with "=".
      const auto eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      out.emplace_back(toUTF8(entry.substr(0, eq)), toUTF8(entry.substr(eq + 1)));
    }
    ::FreeEnvironmentStringsW(block);
    return out;
  }
};

std::optional<std::wstring> wideEnv(const wchar_t* name) {
  auto value = environment().get(toUTF8(name));
  if (!value) return std::nullopt;
  return toWide(*value);
}


bool isFile(const std::filesystem::path& p) {
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HKEY rootOf(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Closes a registry key when it goes out of scope.
struct OpenKey {
  HKEY key = nullptr;
  ~OpenKey() {
    if (key != nullptr) ::RegCloseKey(key);
  }
};

// Reads one value as text: REG_SZ or REG_EXPAND_SZ (unexpanded); nullopt for
// a missing value or another type.
std::optional<std::wstring> readStringValue(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(got / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

// The whole command line for CreateProcessW: the program, then each
// argument, quoted as the C runtime splits them again.
std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = win::quoteArgument(program.wstring());
  for (const auto& a : args) {
    line += L' ';
    line += win::quoteArgument(toWide(a));
  }
  return line;
}

class WindowsPlatform final : public Platform {
 public:
  Result<std::filesystem::path> homeDir() const override {
    if (auto profile = wideEnv(L"USERPROFILE"); profile && !profile->empty()) return std::filesystem::path(*profile);
    wchar_t* folder = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) {
      std::filesystem::path p(folder);
      ::CoTaskMemFree(folder);
      return p;
    }
    if (folder != nullptr) ::CoTaskMemFree(folder);
    return fail("%USERPROFILE% is not defined");
  }

  std::optional<std::string> getEnv(const std::string& name) const override { return environment().get(name); }

  // As Windows' own search: a name with a folder part is checked where it
  // points; otherwise each PATH folder in order. A name without one of the
  // PATHEXT extensions is tried with each of them.
  std::filesystem::path lookPath(const std::string& name) const override {
    if (name.empty()) return {};
    std::vector<std::wstring> extensions;
    const std::wstring pathext = wideEnv(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
    for (const auto& e : splitString(toUTF8(pathext), ';')) {
      if (!e.empty()) extensions.push_back(toWide(toLowerASCII(e)));
    }
    const std::filesystem::path wanted = pathFromUTF8(name);
    const std::wstring lowered = toWide(toLowerASCII(name));
    const bool hasExtension = std::any_of(extensions.begin(), extensions.end(), [&](const std::wstring& e) {
      return lowered.size() > e.size() && lowered.ends_with(e);
    });
    auto tryCandidate = [&](const std::filesystem::path& base) -> std::filesystem::path {
      if (hasExtension && isFile(base)) return base;
      for (const auto& e : extensions) {
        std::filesystem::path candidate = base;
        candidate += e;
        if (isFile(candidate)) return candidate;
      }
      return {};
    };
    if (name.find_first_of("\\/:") != std::string::npos) return tryCandidate(wanted);
    const auto path = wideEnv(L"PATH");
    if (!path) return {};
    for (const auto& dir : splitString(toUTF8(*path), ';')) {
      const std::string folder = trimChars(dir, "\"");
      if (folder.empty()) continue;
      if (auto found = tryCandidate(pathFromUTF8(folder) / wanted); !found.empty()) return found;
    }
    return {};
  }

  std::string exeSuffix() const override { return ".exe"; }

  // A 64-bit program sees the 64-bit view; the 32-bit programs' entries are
  // read through the "WOW6432Node" key that the caller names.
  std::optional<std::vector<std::string>> registrySubkeys(RegistryHive hive, const std::string& key) const override {
    OpenKey k;
    if (::RegOpenKeyExW(rootOf(hive), toWide(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &k.key) !=
        ERROR_SUCCESS)
      return std::nullopt;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];  // registry key names are at most 255 characters
      DWORD length = 256;
      LONG rc = ::RegEnumKeyExW(k.key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return std::nullopt;
      names.push_back(toUTF8(std::wstring_view(name, length)));
    }
    return names;
  }

  std::optional<std::map<std::string, std::string>> registryStrings(
      RegistryHive hive, const std::string& key, const std::vector<std::string>& names) const override {
    OpenKey k;
    if (::RegOpenKeyExW(rootOf(hive), toWide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k.key) !=
        ERROR_SUCCESS)
      return std::nullopt;
    std::map<std::string, std::string> values;
    for (const auto& name : names) {
      auto value = readStringValue(k.key, toWide(name));
      values[name] = value ? toUTF8(*value) : "";
    }
    return values;
  }

  std::string runHiddenPS(const std::string& script) override {
    const auto exe = lookPath("powershell");
    if (exe.empty()) return "";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);

    // Only the pipe and NUL are inherited, never another of our handles.
    HANDLE inherited[] = {writeEnd, nul};
    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBytes(attributeSize);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    bool haveList = ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
                    ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                nul != INVALID_HANDLE_VALUE ? sizeof inherited : sizeof(HANDLE),
                                                nullptr, nullptr);

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    info.StartupInfo.wShowWindow = SW_HIDE;
    info.StartupInfo.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    info.StartupInfo.hStdOutput = writeEnd;
    info.StartupInfo.hStdError = writeEnd;
    if (haveList) info.lpAttributeList = attributes;

    std::wstring line = commandLine(exe, {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", script});
    std::wstring env = win::environmentBlock();
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                          env.empty() ? nullptr : env.data(), nullptr, &info.StartupInfo, &process);
    if (haveList) ::DeleteProcThreadAttributeList(attributes);
    ::CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (!started) {
      ::CloseHandle(readEnd);
      return "";
    }
    std::string out;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return trimSpace(win::consoleTextToUTF8(out));
  }

  // A new process in a process group of its own, not tied to our console,
  // inheriting none of our handles; we do not wait for it.
  Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    std::wstring line = commandLine(program, args);
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION process{};
    std::wstring folder = program.parent_path().wstring();
    std::wstring env = win::environmentBlock();
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                          env.empty() ? nullptr : env.data(), folder.empty() ? nullptr : folder.c_str(), &info,
                          &process)) {
      return fail("start " + pathToUTF8(program) + ": " + win::errorText(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
  }

  // Only web and mail addresses: ShellExecute would also run a program or
  // open a file named by the text, and the URL may come from outside.
  void openURL(const std::string& url) override {
    const std::string lowered = toLowerASCII(url);
    if (!lowered.starts_with("https://") && !lowered.starts_with("http://") && !lowered.starts_with("mailto:")) return;
    const std::wstring wide = toWide(url);
    // ShellExecute may need COM on the calling thread; a short-lived thread
    // of its own keeps the caller's apartment untouched.
    std::thread([wide] {
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      ::CoUninitialize();
    }).join();
  }

  std::filesystem::path tempDir() const override {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
    std::wstring path(buffer, n);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return std::filesystem::path(path);
  }

  SystemProxySettings systemProxy() const override { return systemProxySettings(); }

  void sleepFor(std::chrono::milliseconds pause) const override { std::this_thread::sleep_for(pause); }

  Result<std::filesystem::path> executablePath() const override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return fail(win::errorText(::GetLastError()));
      if (n < buffer.size()) {
        buffer.resize(n);
        return std::filesystem::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  long processId() const override { return static_cast<long>(::GetCurrentProcessId()); }
};

}  // namespace

const Environment& processEnvironment() {
  static const ProcessEnvironment env;
  return env;
}

bool sameVariableName(const std::string& a, const std::string& b) { return toLowerASCII(a) == toLowerASCII(b); }

std::unique_ptr<Platform> newNativePlatform() { return std::make_unique<WindowsPlatform>(); }

}  // namespace qv
