/*
 * Refuses sizes above INT_MAX, because RAND_bytes takes its count as an int.
 */
#include <openssl/rand.h>

#include <climits>

#include "platform/random.h"

namespace qv {

bool randomBytes(unsigned char* out, std::size_t size) {
  return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace qv
