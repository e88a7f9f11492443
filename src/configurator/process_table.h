// Which processes belong to each desktop tool, and the words that find it
// in uninstall entries, shortcuts and the Start menu. A fact of the
// catalogue: the catalogue, the connection check and the process control
// (stop, restart) all read it from here.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct ProcessSpec {
  // Process names as the process list shows them (no ".exe"); also the
  // executable base names the restart searches look for.
  std::vector<std::string> processNames;
  std::vector<std::string> launchKeywords;
  bool found = false;
};

// Exact id comparison; command-line tools and unknown ids have none.
ProcessSpec getProcessSpec(const std::string& id);

}  // namespace qv
