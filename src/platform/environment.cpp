#include "platform/environment.h"

#include <algorithm>
#include <atomic>

namespace qv {

namespace {
std::atomic<const Environment*> environmentInUse{nullptr};
}  // namespace

const Environment& environment() {
  const Environment* env = environmentInUse.load();
  return env != nullptr ? *env : processEnvironment();
}

bool usingProcessEnvironment() { return &environment() == &processEnvironment(); }

UseEnvironment::UseEnvironment(const Environment& env) : before_(environmentInUse.exchange(&env)) {}

UseEnvironment::~UseEnvironment() { environmentInUse.store(before_); }

VariableTable::VariableTable(const Environment& from) : variables_(from.variables()) {}

void VariableTable::set(const std::string& name, const std::optional<std::string>& value) {
  std::lock_guard lock(mu_);
  auto at = std::find_if(variables_.begin(), variables_.end(),
                         [&](const auto& v) { return sameVariableName(v.first, name); });
  if (!value) {
    if (at != variables_.end()) variables_.erase(at);
  } else if (at != variables_.end()) {
    at->second = *value;
  } else {
    variables_.emplace_back(name, *value);
  }
}

std::optional<std::string> VariableTable::get(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const auto& [n, v] : variables_) {
    if (sameVariableName(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> VariableTable::variables() const {
  std::lock_guard lock(mu_);
  return variables_;
}

}  // namespace qv
