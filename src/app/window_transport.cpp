// PLACEHOLDER: the window shell comes with the page work.
#include <iostream>

#include "app/transports.h"

namespace qv {
int runWindowTransport(Platform&) {
  std::cerr << "启动失败: the window is not available yet; use `qorvane-assistant call <Operation>`\n";
  return 0;
}
}  // namespace qv
