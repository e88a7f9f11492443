// The program's only way to the operating system. Every module that needs the
// machine (home folder, environment, search path, registry, PowerShell,
// starting programs, waiting) receives a Platform; tests substitute their own.
// All methods are safe to call from several threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy.h"
#include "support/result.h"

namespace qv {

enum class RegistryHive { CurrentUser, LocalMachine };

class Platform {
 public:
  virtual ~Platform() = default;

  // The user's home folder (HOME on POSIX, the profile folder on Windows).
  // Fails with the platform's text when it cannot be determined.
  virtual Result<std::filesystem::path> homeDir() const = 0;

  // The value of an environment variable; nullopt when it is not set.
  virtual std::optional<std::string> getEnv(const std::string& name) const = 0;

  // The full path of a command found on the search path (PATH; on Windows
  // with the PATHEXT extensions), or an empty path when there is none.
  virtual std::filesystem::path lookPath(const std::string& name) const = 0;

  // The suffix of executable files: "" on POSIX, ".exe" on Windows.
  virtual std::string exeSuffix() const = 0;

  // Names of the subkeys of a registry key, in the order the registry gives
  // them; nullopt when the key cannot be opened or enumerated. POSIX: nullopt.
  virtual std::optional<std::vector<std::string>> registrySubkeys(RegistryHive hive,
                                                                   const std::string& key) const = 0;

  // Reads string values of one registry key; a value that is missing or not
  // a string reads as "". nullopt when the key cannot be opened.
  virtual std::optional<std::map<std::string, std::string>> registryStrings(
      RegistryHive hive, const std::string& key, const std::vector<std::string>& names) const = 0;

  // Runs "powershell -NoProfile -NonInteractive -WindowStyle Hidden -Command
  // <script>" with a hidden window, waits for it, and returns standard output
  // and standard error together, trimmed. Empty when PowerShell is missing or
  // fails to start; the exit code is not looked at.
  virtual std::string runHiddenPS(const std::string& script) = 0;

  // Starts a program without waiting for it (detached). Fails with the
  // platform's text when it cannot be started.
  virtual Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;

  // Opens a URL in the user's default browser; errors are ignored.
  virtual void openURL(const std::string& url) = 0;

  // The folder for temporary files.
  virtual std::filesystem::path tempDir() const = 0;

  // The running executable's full path.
  virtual Result<std::filesystem::path> executablePath() const = 0;

  // The running process's id.
  virtual long processId() const = 0;

  // The user's system proxy setting (platform/system_proxy.h), read anew
  // on each call.
  virtual SystemProxySettings systemProxy() const = 0;

  // Waits on the calling thread for `pause`: the waits a test would
  // otherwise sit through (a stopped program letting go of its files).
  virtual void sleepFor(std::chrono::milliseconds pause) const = 0;
};

// The implementation for the machine the program was built for.
std::unique_ptr<Platform> newNativePlatform();

}  // namespace qv
