// A temporary home folder for one test: HOME (and APPDATA, LOCALAPPDATA,
// ProgramFiles, ProgramFiles(x86) unless told otherwise) point into it for
// the test's life; everything is removed afterwards. The variables are the
// home's own table, put in use as the program's environment
// (platform/environment.h) while the home lives: the native Platform reads
// them and hands them to the programs it starts, and so do the tests' own
// program starters; the test process's environment stays untouched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace qv::testing {

class TempHome {
 public:
  // withWindowsFolders: also create and point the Windows folder variables
  // into the home (APPDATA=home/AppData/Roaming, LOCALAPPDATA=home/AppData/Local,
  // ProgramFiles=home/Program Files, ProgramFiles(x86)=home/Program Files (x86)).
  explicit TempHome(bool withWindowsFolders = true);
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return home_; }
  std::filesystem::path dataDir() const { return home_ / ".qorvane-ai-assistant"; }

  // Sets (or with nullopt unsets) a variable of the home's environment.
  void setEnv(const std::string& name, const std::optional<std::string>& value);

  // Writes a file (creating folders) and returns its path.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& content);
  // Reads a file relative to the home (or absolute); "" when missing.
  std::string read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path home_;
  VariableTable env_;
  UseEnvironment useEnv_;
};

// Whether the home folder can be unknown: on POSIX it is HOME alone, while
// Windows knows the profile folder even without USERPROFILE.
#ifdef _WIN32
inline constexpr bool kHomeCanBeUnknown = false;
#else
inline constexpr bool kHomeCanBeUnknown = true;
#endif

// Whether file modes mean what POSIX says. On Windows access is the ACL's
// and std::filesystem reports only the read-only flag, so tests of modes
// hold on POSIX only.
#ifdef _WIN32
inline constexpr bool kPosixModes = false;
#else
inline constexpr bool kPosixModes = true;
#endif

// A path written with "/" as the program shows it on this system (with "\"
// on Windows): "~/.codex/config.toml" is "~\.codex\config.toml" there.
std::string shownPath(std::string path);

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// The permission bits of a file or folder (07777 mask); 0 when it is missing.
unsigned fileMode(const std::filesystem::path& path);
// Writes a whole file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace qv::testing
