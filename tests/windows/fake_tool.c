/* A stand-in for a tool's or a browser's executable in the Wine tests: each
 * start appends its whole command line (UTF-8) and a line break to the file
 * named by QV_FAKE_TOOL_LOG, then exits. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  const wchar_t *line = GetCommandLineW();
  const wchar_t *logName = _wgetenv(L"QV_FAKE_TOOL_LOG");
  if (logName == NULL) return 0;
  static char text[65536];
  int len = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text, NULL, NULL);
  if (len <= 1) return 0;
  FILE *log = _wfopen(logName, L"ab");
  if (log == NULL) return 0;
  fwrite(text, 1, (size_t)len - 1, log);
  fputc('\n', log);
  fclose(log);
  return 0;
}
