#include "relay/client.h"

namespace qv {
std::unique_ptr<Client> NewClient(Platform& platform) { return std::make_unique<Client>(platform); }
}  // namespace qv
