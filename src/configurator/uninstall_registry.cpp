#include "configurator/uninstall_registry.h"

#include <filesystem>

#include "support/utf8_path.h"
#include "support/strings.h"

namespace qv {

namespace {

// An error while looking, such as a denied folder, counts as not existing and does not throw.
bool existsNoError(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(pathFromUTF8(path), ec);
}

}  // namespace

bool findUninstallEntry(const Platform& platform, const std::vector<std::string>& keywords,
                        const std::function<bool(const UninstallEntry&)>& visit) {
  if (keywords.empty()) return false;
  struct Root {
    RegistryHive hive;
    const char* key;
  };
  static const Root roots[] = {
      {RegistryHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {RegistryHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
  };
  std::vector<std::string> lowered;
  for (const auto& k : keywords) {
    // An empty keyword would be found in every entry's text, so it is dropped here.
    if (!k.empty()) lowered.push_back(toLowerASCII(k));
  }
  for (const auto& root : roots) {
    auto names = platform.registrySubkeys(root.hive, root.key);
    if (!names) continue;
    for (const auto& name : *names) {
      auto values = platform.registryStrings(root.hive, std::string(root.key) + "\\" + name,
                                             {"DisplayName", "InstallLocation", "DisplayIcon"});
      if (!values) continue;
      UninstallEntry entry{(*values)["DisplayName"], (*values)["InstallLocation"], (*values)["DisplayIcon"]};
      // The spaces keep the end of one value from running into the next: "Foo" and "Bar" do not
      // match "foobar".
      const auto text = toLowerASCII(entry.displayName + " " + entry.installLocation + " " + entry.displayIcon);
      bool matches = false;
      for (const auto& k : lowered) matches = matches || text.find(k) != std::string::npos;
      // A visit that returns false only turns down this entry; the walk goes on to later entries
      // and roots.
      if (matches && visit(entry)) return true;
    }
  }
  return false;
}

std::string uninstallLocation(const UninstallEntry& entry) {
  return trimSpace(trimChars(entry.installLocation, "\""));
}

std::string uninstallIconPath(const UninstallEntry& entry) {
  std::string icon = trimSpace(entry.displayIcon);
  if (icon.empty()) return icon;
  // Cut before unquoting, because the closing quote stands before the index: "C:\App\a.exe",0
  // first loses ,0 and then its quotes. Taking the last comma keeps an earlier one in the path.
  if (auto comma = icon.rfind(','); comma != std::string::npos && comma > 0) icon.resize(comma);
  return trimSpace(trimChars(icon, "\""));
}

bool detectInstalledViaRegistry(const Platform& platform, const std::vector<std::string>& keywords) {
  return findUninstallEntry(platform, keywords, [](const UninstallEntry& entry) {
    const auto location = uninstallLocation(entry);
    if (!location.empty() && existsNoError(location)) return true;
    const auto icon = uninstallIconPath(entry);
    if (!icon.empty() && existsNoError(icon)) return true;
    // An entry that names no path at all still tells that the program is there.
    return location.empty() && icon.empty() && !trimSpace(entry.displayName).empty();
  });
}

}  // namespace qv
