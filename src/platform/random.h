// Random bytes from the system's cryptographic generator, for secrets.
// Safe from several threads.
#pragma once

#include <cstddef>

namespace qv {

// Fills `size` bytes at `out`; false when the generator failed (then the
// bytes must not be used).
bool randomBytes(unsigned char* out, std::size_t size);

}  // namespace qv
