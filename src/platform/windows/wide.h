// UTF-8 <-> UTF-16 at the edge of the Win32 API: the program's strings are
// UTF-8, Windows' wide functions take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace qv::win {

std::wstring toWide(std::string_view utf8);
std::string toUTF8(std::wstring_view wide);

// Text from another program's output: kept when it is valid UTF-8, else read
// in the console's code page (Windows PowerShell writes redirected output in
// the OEM code page unless told otherwise).
std::string consoleTextToUTF8(const std::string& bytes);

// One argument quoted for a command line as CommandLineToArgvW and the C
// runtime split it again.
std::wstring quoteArgument(std::wstring_view argument);

// The text of a Win32 error code, without the trailing line break.
std::string errorText(unsigned long code);

// The environment block for CreateProcessW: empty while the process's own
// environment is in use (hand nullptr, the child inherits it); otherwise the
// environment in use (platform/environment.h), written out.
std::wstring environmentBlock();

}  // namespace qv::win
