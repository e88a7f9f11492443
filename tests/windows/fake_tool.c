/* A stand-in for a tool's or a browser's executable in the Wine tests: each
 * start appends its whole command line (UTF-8) and a line break to the file
 * named by QV_FAKE_TOOL_LOG, then stays for QV_FAKE_TOOL_STAY_MS
 * milliseconds (as a window that is open; 0 when unset) and exits with the
 * code in QV_FAKE_TOOL_EXIT (0 when unset). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int stayAndExit(int code) {
  const wchar_t *stay = _wgetenv(L"QV_FAKE_TOOL_STAY_MS");
  if (stay != NULL && _wtoi(stay) > 0) Sleep((DWORD)_wtoi(stay));
  return code;
}

int main(void) {
  const wchar_t *line = GetCommandLineW();
  const wchar_t *exitText = _wgetenv(L"QV_FAKE_TOOL_EXIT");
  const int code = exitText != NULL ? _wtoi(exitText) : 0;
  const wchar_t *logName = _wgetenv(L"QV_FAKE_TOOL_LOG");
  if (logName == NULL) return stayAndExit(code);
  static char text[65536];
  int len = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text, NULL, NULL);
  if (len <= 1) return stayAndExit(code);
  FILE *log = _wfopen(logName, L"ab");
  if (log == NULL) return stayAndExit(code);
  fwrite(text, 1, (size_t)len - 1, log);
  fputc('\n', log);
  fclose(log);
  return stayAndExit(code);
}
