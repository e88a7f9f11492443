// PLACEHOLDER: the serve transport comes with the gateway work.
#include <iostream>

#include "app/transports.h"

namespace qv {
int runServeTransport(Platform&, const std::vector<std::string>&) {
  std::cerr << "serve is not available yet\n";
  return 2;
}
}  // namespace qv
