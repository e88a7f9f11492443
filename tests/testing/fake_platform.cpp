#include "testing/fake_platform.h"

namespace qv::testing {

namespace {
std::string hiveKey(RegistryHive hive, const std::string& key) {
  return std::string(hive == RegistryHive::CurrentUser ? "HKCU|" : "HKLM|") + key;
}
}  // namespace

FakePlatform::FakePlatform() : native_(newNativePlatform()) {}

void FakePlatform::addRegistryEntry(RegistryHive hive, const std::string& key, const std::string& subkey,
                                    const std::map<std::string, std::string>& values) {
  std::lock_guard lock(mu_);
  subkeys_[hiveKey(hive, key)].push_back(subkey);
  values_[hiveKey(hive, key + "\\" + subkey)] = values;
}

void FakePlatform::setRegistryValues(RegistryHive hive, const std::string& key,
                                     const std::map<std::string, std::string>& values) {
  std::lock_guard lock(mu_);
  values_[hiveKey(hive, key)] = values;
}

void FakePlatform::queuePSOutput(const std::string& output) {
  std::lock_guard lock(mu_);
  psQueue_.push_back(output);
}

void FakePlatform::answerPSWhen(const std::string& needle, const std::string& output) {
  std::lock_guard lock(mu_);
  psRules_.emplace_back(needle, output);
}

std::vector<std::string> FakePlatform::psScripts() const {
  std::lock_guard lock(mu_);
  return psScripts_;
}

std::vector<FakePlatform::Start> FakePlatform::starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

void FakePlatform::failStarts(const std::string& text) {
  std::lock_guard lock(mu_);
  startFailure_ = text;
}

std::vector<std::string> FakePlatform::registryReads() const {
  std::lock_guard lock(mu_);
  return registryReads_;
}

Result<std::filesystem::path> FakePlatform::homeDir() const { return native_->homeDir(); }
std::optional<std::string> FakePlatform::getEnv(const std::string& name) const { return native_->getEnv(name); }
std::filesystem::path FakePlatform::lookPath(const std::string& name) const { return native_->lookPath(name); }
std::string FakePlatform::exeSuffix() const { return native_->exeSuffix(); }

std::optional<std::vector<std::string>> FakePlatform::registrySubkeys(RegistryHive hive,
                                                                      const std::string& key) const {
  std::lock_guard lock(mu_);
  registryReads_.push_back(hiveKey(hive, key));
  auto it = subkeys_.find(hiveKey(hive, key));
  if (it == subkeys_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::map<std::string, std::string>> FakePlatform::registryStrings(
    RegistryHive hive, const std::string& key, const std::vector<std::string>& names) const {
  std::lock_guard lock(mu_);
  registryReads_.push_back(hiveKey(hive, key));
  auto it = values_.find(hiveKey(hive, key));
  if (it == values_.end()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& n : names) {
    auto v = it->second.find(n);
    out[n] = v == it->second.end() ? "" : v->second;
  }
  return out;
}

std::string FakePlatform::runHiddenPS(const std::string& script) {
  std::lock_guard lock(mu_);
  psScripts_.push_back(script);
  for (const auto& [needle, output] : psRules_) {
    if (script.find(needle) != std::string::npos) return output;
  }
  if (psQueue_.empty()) return "";
  std::string out = psQueue_.front();
  psQueue_.pop_front();
  return out;
}

Status FakePlatform::startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::lock_guard lock(mu_);
  if (!startFailure_.empty()) return fail(startFailure_);
  starts_.push_back({program, args});
  return {};
}

void FakePlatform::openURL(const std::string& url) {
  std::lock_guard lock(mu_);
  openedURLs_.push_back(url);
}

std::vector<std::string> FakePlatform::openedURLs() const {
  std::lock_guard lock(mu_);
  return openedURLs_;
}
std::filesystem::path FakePlatform::tempDir() const { return native_->tempDir(); }
Result<std::filesystem::path> FakePlatform::executablePath() const { return native_->executablePath(); }
long FakePlatform::processId() const { return native_->processId(); }

SystemProxySettings FakePlatform::systemProxy() const {
  std::lock_guard lock(mu_);
  return systemProxy_;
}

void FakePlatform::setSystemProxy(const SystemProxySettings& settings) {
  std::lock_guard lock(mu_);
  systemProxy_ = settings;
}

void FakePlatform::sleepFor(std::chrono::milliseconds pause) const {
  std::lock_guard lock(mu_);
  pauses_.push_back(pause);
}

std::vector<std::chrono::milliseconds> FakePlatform::pauses() const {
  std::lock_guard lock(mu_);
  return pauses_;
}

}  // namespace qv::testing
