/*
 * Supplies the program's arguments as UTF-8 and connects its output to the console it was started
 * from. Streams that already have a handle, such as a redirected one, are left in place.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/program_start.h"
#include "platform/windows/wide.h"

namespace qv {

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  // The wide command line is split again because the char arguments may have lost characters
  // outside the ANSI code page.
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (words == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::toUTF8(words[i]));
  ::LocalFree(words);
  return args;
}

namespace {

bool hasHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

UINT originalOutputCodePage = 0;

void restoreCodePage() {
  if (originalOutputCodePage != 0) ::SetConsoleOutputCP(originalOutputCodePage);
}

}  // namespace

void attachStandardStreams() {
  // Both are checked before attaching, since AttachConsole can itself change the standard handles.
  const bool out = hasHandle(STD_OUTPUT_HANDLE);
  const bool err = hasHandle(STD_ERROR_HANDLE);
  if ((!out || !err) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
  }
  // The program writes UTF-8; a console shows it as such only in code page
  // 65001, which is put back when the program ends.
  if (::GetConsoleWindow() != nullptr) {
    originalOutputCodePage = ::GetConsoleOutputCP();
    // Zero marks that there is nothing to put back, as when the console already used UTF-8.
    if (originalOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreCodePage);
    else originalOutputCodePage = 0;
  }
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace qv
