// Runs the real executable (or any program) and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace qv::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, in the environment in use (a TempHome's), with no standard
// input, waits for it and returns its exit code and output.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args);

// Runs the built qorvane-assistant with `call <operation> [argsJSON]`.
ProgramRun callAssistant(const std::string& operation, const std::string& argsJSON = "");

// The test twin, qorvane-assistant-e2e: the same program, but its
// background gateway listens on QV_E2E_GATEWAY_PORT when that is set.
std::string twinExecutable();
ProgramRun callTwin(const std::string& operation, const std::string& argsJSON = "");

}  // namespace qv::testing
