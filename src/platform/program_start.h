// What the process needs from the system before a transport runs: its
// arguments in UTF-8, and standard streams for a command-line run.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The command-line arguments after the program's name, as UTF-8. POSIX: argv
// as given. Windows: the UTF-16 command line (argv is in the local code page
// and would lose Chinese text in a JSON argument).
std::vector<std::string> programArguments(int argc, char** argv);

// Makes standard output and standard error reach whoever started a
// command-line run, writing bytes unchanged (UTF-8, "\n" line ends). POSIX:
// nothing to do. Windows: the program has no console of its own (so a
// double-click opens none); when it was given no standard handles it writes
// to the console of the program that started it (cmd, PowerShell), if any.
void attachStandardStreams();

}  // namespace qv
