// The argument vector and environment for execve, built before fork. In a process with
// threads the child may only make calls that take no lock until it execs:
// another thread may have held the allocator's lock at the fork, and a
// malloc in the child would then wait forever (glibc guards its malloc
// across fork; a sanitizer's allocator does not).
#pragma once

#include <string>
#include <vector>

#include "platform/environment.h"

extern char** environ;

namespace qv {

// The environment in use, for a started program; the process's own is
// handed as it stands.
class ExecEnvironment {
 public:
  ExecEnvironment() {
    if (usingProcessEnvironment()) return;
    for (const auto& [name, value] : environment().variables()) store_.push_back(name + "=" + value);
    for (auto& s : store_) envp_.push_back(s.data());
    envp_.push_back(nullptr);
  }
  ExecEnvironment(const ExecEnvironment&) = delete;
  ExecEnvironment& operator=(const ExecEnvironment&) = delete;

  char* const* envp() const { return envp_.empty() ? environ : envp_.data(); }

 private:
  std::vector<std::string> store_;
  std::vector<char*> envp_;
};

class ExecArguments {
 public:
  ExecArguments(std::string program, const std::vector<std::string>& args) {
    store_.reserve(args.size() + 1);
    store_.push_back(std::move(program));
    store_.insert(store_.end(), args.begin(), args.end());
    for (auto& s : store_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  const char* program() const { return store_.front().c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return env_.envp(); }

 private:
  std::vector<std::string> store_;
  std::vector<char*> argv_;
  ExecEnvironment env_;
};

}  // namespace qv
