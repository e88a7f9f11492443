// Starting a program when the user logs in: one entry per id, the way the
// desktop expects it. Windows: a value named by the id under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, holding
// the quoted executable and its argument. Linux: an XDG autostart entry,
// "<id>.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart when that
// is not set to an absolute path). Safe from several threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/result.h"

namespace qv {

struct LoginStart {
  // The entry's id: registry value name, desktop file name.
  std::string id;
  // The name the desktop shows for it.
  std::string name;
  std::filesystem::path executable;
  // One argument after the executable.
  std::string argument;
};

// Creates or replaces the entry. Fails with the system's text.
Status addLoginStart(const Platform& platform, const LoginStart& entry);

// Removes the entry with this id; no entry is no error.
Status removeLoginStart(const Platform& platform, const std::string& id);

// Whether an entry with this id exists.
bool hasLoginStart(const Platform& platform, const std::string& id);

// The text of the XDG autostart entry (for the Linux implementation and its
// tests): the executable quoted and escaped as the desktop entry format
// asks, so no character in the path can change what runs. Fails for a path
// with a line break, which the format cannot hold.
Result<std::string> xdgAutostartEntry(const LoginStart& entry);

// The data of the Windows Run value: "<executable>" <argument>.
std::string windowsRunValue(const LoginStart& entry);

}  // namespace qv
