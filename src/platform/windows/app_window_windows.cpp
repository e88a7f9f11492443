// The window on Windows: Edge (or Chrome) in app mode showing the served page,
// the native open-file dialog, and a message box for start-up failures.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <array>
#include <thread>

#include "platform/app_window.h"
#include "support/utf8_path.h"
#include "platform/windows/wide.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The default value of App Paths\<exe>, which installers register for
// "start <exe>"; current user first, then the machine.
fs::path appPath(const Platform& platform, const std::string& exe) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
  for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
    // An empty value name asks for the key's default value.
    auto values = platform.registryStrings(hive, key, {""});
    if (!values) continue;
    // The registered path may be wrapped in quotes, which are not part of the file name.
    const std::string value = trimSpace(trimChars((*values)[""], "\""));
    // An entry left behind by a removed browser fails the file test, and the search moves on to
    // the next hive.
    if (!value.empty() && isFile(pathFromUTF8(value))) return pathFromUTF8(value);
  }
  return {};
}

// The browser's executable: App Paths, then the folders its installers use.
fs::path findBrowser(const Platform& platform, const std::string& exe, const std::string& vendorFolder) {
  if (auto found = appPath(platform, exe); !found.empty()) return found;
  // Covers installations for the whole machine and for one user; an unset variable is skipped. For
  // Edge the candidate is <root>\Microsoft\Edge\Application\msedge.exe.
  for (const char* root : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto base = platform.getEnv(root);
    if (!base || base->empty()) continue;
    const fs::path candidate = pathFromUTF8(*base) / pathFromUTF8(vendorFolder) / "Application" / exe;
    if (isFile(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> appModeArguments(const AppWindowRequest& request) {
  // The separate user data folder gives the window its own browser instance, apart from one
  // already running with the user's normal profile.
  return {"--app=" + request.url,
          "--user-data-dir=" + pathToUTF8(request.profileDir),
          "--window-size=" + std::to_string(request.width) + "," + std::to_string(request.height),
          "--no-first-run",
          "--no-default-browser-check"};
}

}  // namespace

Result<AppWindowKind> openAppWindow(Platform& platform, const AppWindowRequest& request) {
  std::string lastError;
  const std::array<std::pair<const char*, const char*>, 2> browsers = {{
      {"msedge.exe", "Microsoft\\Edge"},
      {"chrome.exe", "Google\\Chrome"},
  }};
  // Edge is tried before Chrome. A browser that is found but does not start leaves its error in
  // lastError, and the next one gets its turn.
  for (const auto& [exe, folder] : browsers) {
    const fs::path browser = findBrowser(platform, exe, folder);
    if (browser.empty()) continue;
    auto started = platform.startProgram(browser, appModeArguments(request));
    // Success means only that the process was started, since startProgram does not wait for it.
    if (started) return AppWindowKind::AppMode;
    lastError = started.error();
  }
  const std::wstring url = win::toWide(request.url);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32; smaller values are error codes.
  if (result > 32) return AppWindowKind::BrowserTab;
  // A browser's own start error says more than the general text, which is used when no start was
  // attempted or the error was empty.
  return fail(lastError.empty() ? "没有找到可以打开页面的浏览器" : lastError);
}

namespace {

// Runs on a thread of its own, in a single-threaded COM apartment as the
// dialog requires, whatever the caller's thread is.
std::string runOpenFileDialog(const std::string& title, const std::string& defaultDirectory,
                              const std::string& defaultFilename, const std::vector<FileFilter>& filters) {
  // Returns before CoUninitialize, which may only balance a successful initialization; the caller
  // sees the same "" as for a cancelled dialog.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return "";
  std::string chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    DWORD options = 0;
    // The existing options are read first so that the new flags add to the defaults instead of
    // replacing them. FOS_FORCEFILESYSTEM limits the choice to items with a file system path,
    // which SIGDN_FILESYSPATH below needs.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    if (!title.empty()) dialog->SetTitle(win::toWide(title).c_str());
    if (!defaultFilename.empty()) dialog->SetFileName(win::toWide(defaultFilename).c_str());
    if (!defaultDirectory.empty()) {
      IShellItem* folder = nullptr;
      // A folder that cannot be resolved is no error: the dialog then opens where it would by
      // default.
      if (SUCCEEDED(::SHCreateItemFromParsingName(win::toWide(defaultDirectory).c_str(), nullptr,
                                                  IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
      }
    }
    // The specs hold bare pointers into these strings, so the list is filled completely before the
    // first pointer is taken; growing it later could move the strings. It must also outlive Show.
    // Two filters give four texts, paired as 0 with 1 and 2 with 3.
    std::vector<std::wstring> texts;
    for (const auto& f : filters) {
      texts.push_back(win::toWide(f.displayName));
      texts.push_back(win::toWide(f.pattern));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    if (!specs.empty()) {
      dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
      // File type indexes count from 1, so this preselects the first filter.
      dialog->SetFileTypeIndex(1);
    }
    // Show blocks until the dialog closes; cancelling yields a failure code, so chosen stays
    // empty.
    if (SUCCEEDED(dialog->Show(nullptr))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          // The path is copied before its buffer, which the shell allocated and the caller must
          // free, is released.
          chosen = win::toUTF8(path);
          ::CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    // COM objects must be released before CoUninitialize closes the apartment.
    dialog->Release();
  }
  ::CoUninitialize();
  return chosen;
}

}  // namespace

std::string showOpenFileDialog(const std::string& title, const std::string& defaultDirectory,
                               const std::string& defaultFilename, const std::vector<FileFilter>& filters) {
  std::string chosen;
  // Joining at once keeps the captured references valid and makes chosen readable without a lock;
  // the caller is blocked while the dialog is open.
  std::thread([&] { chosen = runOpenFileDialog(title, defaultDirectory, defaultFilename, filters); }).join();
  return chosen;
}

// Blocks until the user closes the box. It has no owner window, so it can appear before any window
// exists.
void showStartupFailure(const std::string& error) {
  const std::wstring text = win::toWide("启动失败: " + error);
  ::MessageBoxW(nullptr, text.c_str(), L"QorvaneAPI小助理", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace qv
