/* Holds a file open the way another program (an editor, a scanner) would,
 * for the Wine tests: "hold_file <path> <share> <milliseconds> <ready-file>"
 * opens <path> for reading with the share mode <share> (letters r, w, d for
 * read, write and delete sharing; "-" for none), creates <ready-file> once
 * the file is held, sleeps, closes and exits 0. Exits 1 when the file
 * cannot be opened. Paths are UTF-16 from the command line. */
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
  if (argc != 5) return 2;
  DWORD share = 0;
  for (const wchar_t *p = argv[2]; *p; ++p) {
    if (*p == L'r') share |= FILE_SHARE_READ;
    if (*p == L'w') share |= FILE_SHARE_WRITE;
    if (*p == L'd') share |= FILE_SHARE_DELETE;
  }
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = CreateFileW(argv[4], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  Sleep((DWORD)_wtoi(argv[3]));
  CloseHandle(held);
  return 0;
}
