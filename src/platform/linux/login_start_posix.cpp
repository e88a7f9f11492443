#include <filesystem>
#include <system_error>

#include "platform/login_start.h"
#include "files/file_io.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

Result<fs::path> entryPath(const Platform& platform, const std::string& id) {
  // An empty or relative value is passed over in favour of ~/.config; "/cfg" with id "a" gives
  // /cfg/autostart/a.desktop.
  if (auto config = platform.getEnv("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
    return fs::path(*config) / "autostart" / (id + ".desktop");
  }
  auto home = platform.homeDir();
  if (!home) return fail(home.error());
  return *home / ".config" / "autostart" / (id + ".desktop");
}

}  // namespace

Status addLoginStart(const Platform& platform, const LoginStart& entry) {
  auto path = entryPath(platform, entry.id);
  if (!path) return fail(path.error());
  // Built before any folder is made, so a refused entry leaves nothing on disk.
  auto text = xdgAutostartEntry(entry);
  if (!text) return fail(text.error());
  if (auto made = makeFolders(path->parent_path()); !made) return made;
  return replaceFileDurably(*path, *text);
}

Status removeLoginStart(const Platform& platform, const std::string& id) {
  auto path = entryPath(platform, id);
  if (!path) return fail(path.error());
  std::error_code ec;
  // Removing a file that does not exist sets no error, so a repeated removal succeeds.
  fs::remove(*path, ec);
  if (ec) return fail(path->string() + ": " + ec.message());
  return {};
}

bool hasLoginStart(const Platform& platform, const std::string& id) {
  auto path = entryPath(platform, id);
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

}  // namespace qv
