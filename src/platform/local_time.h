// The local wall-clock time, for texts that show the user when something
// happened. Safe from several threads.
#pragma once

#include <ctime>
#include <string>

namespace qv {

// Breaks a time down in the machine's local time zone; a zeroed tm when the
// system cannot.
std::tm localTime(std::time_t when);

// The machine's time zone as an IANA name ("Asia/Shanghai"), for a server
// that reads dates in a zone it is told; empty when it cannot be told.
std::string localTimeZoneName();

}  // namespace qv
