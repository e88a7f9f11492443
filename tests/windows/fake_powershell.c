/* A stand-in for powershell.exe in the Wine tests. It appends its arguments
 * to the file named by QV_FAKE_PS_LOG (one JSON array of strings per run, in
 * UTF-8), then answers from the file named by QV_FAKE_PS_ANSWERS: lines of
 * "<needle>\t<answer>"; the first line whose needle occurs in the last
 * argument (the script) gives the output, with "\n" in it standing for a line
 * break. No matching line: no output. Exit code 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static char *utf8(const wchar_t *w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
  char *s = malloc((size_t)n);
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
  return s;
}

static void writeJSONString(FILE *f, const char *s) {
  fputc('"', f);
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') fprintf(f, "\\%c", c);
    else if (c == '\n') fputs("\\n", f);
    else if (c == '\r') fputs("\\r", f);
    else if (c == '\t') fputs("\\t", f);
    else if (c < 0x20) fprintf(f, "\\u%04x", c);
    else fputc(c, f);
  }
  fputc('"', f);
}

int wmain(int argc, wchar_t **argv) {
  const wchar_t *logName = _wgetenv(L"QV_FAKE_PS_LOG");
  if (logName != NULL) {
    FILE *log = _wfopen(logName, L"ab");
    if (log != NULL) {
      fputc('[', log);
      for (int i = 1; i < argc; ++i) {
        if (i > 1) fputc(',', log);
        char *a = utf8(argv[i]);
        writeJSONString(log, a);
        free(a);
      }
      fputs("]\n", log);
      fclose(log);
    }
  }
  const wchar_t *answersName = _wgetenv(L"QV_FAKE_PS_ANSWERS");
  if (answersName == NULL || argc < 2) return 0;
  FILE *answers = _wfopen(answersName, L"rb");
  if (answers == NULL) return 0;
  char *script = utf8(argv[argc - 1]);
  static char line[65536];
  while (fgets(line, sizeof line, answers) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    char *tab = strchr(line, '\t');
    if (tab == NULL) continue;
    *tab = '\0';
    if (strstr(script, line) == NULL) continue;
    for (const char *p = tab + 1; *p; ++p) {
      if (p[0] == '\\' && p[1] == 'n') {
        fputc('\n', stdout);
        ++p;
      } else {
        fputc(*p, stdout);
      }
    }
    fputc('\n', stdout);
    break;
  }
  fclose(answers);
  return 0;
}
