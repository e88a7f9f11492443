// The environment variables the program sees, in the manner of the file
// door (file_system.h): environment() is the one in use, the process's own
// or, while a test holds a UseEnvironment, a table of the test's. The native
// Platform reads every variable through it and hands it whole to the
// programs it starts, so a test steers HOME, PATH or the proxy variables
// without changing its own process's environment.
// Every call is safe from several threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of one variable; nullopt when it is not set.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  // Every variable, as (name, value) pairs.
  virtual std::vector<std::pair<std::string, std::string>> variables() const = 0;
};

// The process's own environment (on Windows the wide-character one, in UTF-8).
const Environment& processEnvironment();

// The environment in use.
const Environment& environment();

// Whether the environment in use is the process's own, which a started
// program inherits without being handed it.
bool usingProcessEnvironment();

// Whether two variable names name the same variable: exactly on POSIX,
// regardless of ASCII letter case on Windows.
bool sameVariableName(const std::string& a, const std::string& b);

// Puts `env` in use for the whole process until it ends (tests); the one in
// use before comes back then. `env` must outlive it.
class UseEnvironment {
 public:
  explicit UseEnvironment(const Environment& env);
  ~UseEnvironment();
  UseEnvironment(const UseEnvironment&) = delete;
  UseEnvironment& operator=(const UseEnvironment&) = delete;

 private:
  const Environment* before_;
};

// A table of variables, starting as a copy of another environment; setting
// and removing change the table only.
class VariableTable final : public Environment {
 public:
  explicit VariableTable(const Environment& from);
  // Sets a variable, or with nullopt removes it.
  void set(const std::string& name, const std::optional<std::string>& value);
  std::optional<std::string> get(const std::string& name) const override;
  std::vector<std::pair<std::string, std::string>> variables() const override;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> variables_;
};

}  // namespace qv
