/* A stand-in for timeout.exe, which Wine lacks: "timeout /t N [/nobreak]"
 * waits N seconds. */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv) {
  int seconds = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (_stricmp(argv[i], "/t") == 0) seconds = atoi(argv[i + 1]);
  }
  if (seconds > 0) Sleep((DWORD)seconds * 1000);
  return 0;
}
