// The local wall-clock time, for texts that show the user when something
// happened. Safe from several threads.
#pragma once

#include <ctime>

namespace qv {

// Breaks a time down in the machine's local time zone; a zeroed tm when the
// system cannot.
std::tm localTime(std::time_t when);

}  // namespace qv
