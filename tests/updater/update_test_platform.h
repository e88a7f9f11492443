// A platform for self-update tests: the machine's own, except that the
// temporary folder, the executable's path and the process id are the test's,
// and programs are recorded instead of started.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::testing {

class UpdateTestPlatform final : public Platform {
 public:
  struct Started {
    std::filesystem::path program;
    std::vector<std::string> args;
  };

  UpdateTestPlatform(std::filesystem::path tempDir, std::filesystem::path executable, long processID)
      : native_(newNativePlatform()), temp_(std::move(tempDir)), exe_(std::move(executable)), pid_(processID) {}

  // What executablePath() fails with; empty: it succeeds.
  std::string executableError;
  // What startProgram() fails with; empty: it records the start.
  std::string startError;

  void setExecutable(std::filesystem::path exe) { exe_ = std::move(exe); }

  // Returns a copy made under the lock, so the caller can inspect it while another thread is still
  // starting programs.
  std::vector<Started> started() const {
    std::lock_guard lock(mu_);
    return started_;
  }

  Result<std::filesystem::path> homeDir() const override { return native_->homeDir(); }
  std::optional<std::string> getEnv(const std::string& name) const override { return native_->getEnv(name); }
  std::filesystem::path lookPath(const std::string& name) const override { return native_->lookPath(name); }
  std::string exeSuffix() const override { return native_->exeSuffix(); }
  std::optional<std::vector<std::string>> registrySubkeys(RegistryHive hive, const std::string& key) const override {
    return native_->registrySubkeys(hive, key);
  }
  std::optional<std::map<std::string, std::string>> registryStrings(
      RegistryHive hive, const std::string& key, const std::vector<std::string>& names) const override {
    return native_->registryStrings(hive, key, names);
  }
  std::string runHiddenPS(const std::string& script) override { return native_->runHiddenPS(script); }
  // Does nothing, so a test never opens a browser.
  void openURL(const std::string&) override {}

  Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    {
      std::lock_guard lock(mu_);
      started_.push_back({program, args});
    }
    if (!startError.empty()) return fail(startError);
    return {};
  }
  std::filesystem::path tempDir() const override { return temp_; }
  Result<std::filesystem::path> executablePath() const override {
    if (!executableError.empty()) return fail(executableError);
    return exe_;
  }
  long processId() const override { return pid_; }
  SystemProxySettings systemProxy() const override { return native_->systemProxy(); }
  void sleepFor(std::chrono::milliseconds pause) const override { native_->sleepFor(pause); }

 private:
  std::unique_ptr<Platform> native_;
  std::filesystem::path temp_;
  std::filesystem::path exe_;
  long pid_;
  // Guards started_ only; the error strings and exe_ are read without it, so set them before
  // another thread uses the platform. It is mutable because started() is const and still has to
  // lock.
  mutable std::mutex mu_;
  std::vector<Started> started_;
};

}  // namespace qv::testing
