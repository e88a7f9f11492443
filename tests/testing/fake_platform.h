// A Platform for tests: home, environment, search path and temporary folder
// are the machine's read through the environment in use (a TempHome's
// table), while the registry is an in-memory table, PowerShell runs are
// recorded and answered from a script, program starts are recorded instead
// of run, pauses are noted instead of waited, and the system proxy setting
// is the test's.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::testing {

class FakePlatform : public Platform {
 public:
  FakePlatform();

  // ----- in-memory registry
  // Adds an uninstall entry (a subkey of `key`) with its string values.
  void addRegistryEntry(RegistryHive hive, const std::string& key, const std::string& subkey,
                        const std::map<std::string, std::string>& values);

  // Sets the string values of one key (for example HKCU\\Environment).
  void setRegistryValues(RegistryHive hive, const std::string& key, const std::map<std::string, std::string>& values);

  // ----- recording PowerShell runner
  // The answer of the next run (in order); runs beyond the queue answer "".
  void queuePSOutput(const std::string& output);
  // Answers every run whose script contains `needle` with `output` (checked
  // before the queue).
  void answerPSWhen(const std::string& needle, const std::string& output);
  std::vector<std::string> psScripts() const;

  // ----- recording program starter
  struct Start {
    std::filesystem::path program;
    std::vector<std::string> args;
  };
  std::vector<Start> starts() const;
  // Makes every start fail with this text ("" = succeed).
  void failStarts(const std::string& text);

  // Platform
  Result<std::filesystem::path> homeDir() const override;
  std::optional<std::string> getEnv(const std::string& name) const override;
  std::filesystem::path lookPath(const std::string& name) const override;
  std::string exeSuffix() const override;
  std::optional<std::vector<std::string>> registrySubkeys(RegistryHive hive, const std::string& key) const override;
  std::optional<std::map<std::string, std::string>> registryStrings(
      RegistryHive hive, const std::string& key, const std::vector<std::string>& names) const override;
  std::string runHiddenPS(const std::string& script) override;
  Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  void openURL(const std::string& url) override;
  std::filesystem::path tempDir() const override;
  Result<std::filesystem::path> executablePath() const override;
  long processId() const override;
  // What setSystemProxy gave; none at first.
  SystemProxySettings systemProxy() const override;
  void setSystemProxy(const SystemProxySettings& settings);
  // Notes the pause and returns at once.
  void sleepFor(std::chrono::milliseconds pause) const override;

  // The pauses asked for, in order.
  std::vector<std::chrono::milliseconds> pauses() const;

  // Registry keys that were asked for (subkey enumerations and value reads).
  std::vector<std::string> registryReads() const;

  // The URLs given to openURL, in order (nothing is opened).
  std::vector<std::string> openedURLs() const;

 private:
  std::unique_ptr<Platform> native_;
  mutable std::mutex mu_;
  // hive|key -> ordered subkey names; hive|key\subkey -> values
  std::map<std::string, std::vector<std::string>> subkeys_;
  std::map<std::string, std::map<std::string, std::string>> values_;
  mutable std::vector<std::string> registryReads_;
  std::deque<std::string> psQueue_;
  std::vector<std::pair<std::string, std::string>> psRules_;
  std::vector<std::string> psScripts_;
  std::vector<Start> starts_;
  std::vector<std::string> openedURLs_;
  std::string startFailure_;
  mutable std::vector<std::chrono::milliseconds> pauses_;
  SystemProxySettings systemProxy_;
};

}  // namespace qv::testing
