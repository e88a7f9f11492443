/*
 * Builds PowerShell text by plain string work: quotes are doubled, names are listed and the result
 * is spliced into a script.
 */
#include "process/ps_script.h"

#include "support/strings.h"

namespace qv {

std::string escapePSSingleQuoted(const std::string& text) { return replaceAll(text, "'", "''"); }

std::string quotePSNames(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back("'" + escapePSSingleQuoted(n) + "'");
  return joinStrings(quoted, ",");
}

std::string fillPSScript(const std::string& script, const std::string& value) {
  const auto at = script.find("%s");
  if (at == std::string::npos) return script;
  // `value` is not scanned again, so a "%s" inside it stays.
  return script.substr(0, at) + value + script.substr(at + 2);
}

}  // namespace qv
