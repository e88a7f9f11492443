// The one door to App: every transport (window, serve, command line) looks up
// a bound operation here by name, hands it the JSON array of arguments and
// gets back the JSON result or the error text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class App;

struct OperationOutcome {
  enum class Kind {
    Ok,                // text holds the encoded JSON result ("null" when there is none)
    Failed,            // text holds the operation's error, exactly as the user sees it
    UnknownOperation,  // no operation of that name; nothing ran
    BadArguments,      // the arguments do not fit the operation; nothing ran
  };
  Kind kind;
  std::string text;
};

// Runs one bound operation. `argsJSON` is a JSON array with one element per
// argument, in order ("" counts as "[]").
OperationOutcome callOperation(App& app, std::string_view name, std::string_view argsJSON);

// The names of all bound operations, sorted.
std::vector<std::string> operationNames();

}  // namespace qv
