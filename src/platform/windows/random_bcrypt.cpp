/*
 * Fills a buffer with system random bytes, refusing sizes that the ULONG cast would cut short.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/random.h"

namespace qv {

bool randomBytes(unsigned char* out, std::size_t size) {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(
      ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace qv
