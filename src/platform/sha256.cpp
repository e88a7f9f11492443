/*
 * Writes bytes as hexadecimal text, and hashes a single text by passing it through a short-lived
 * Sha256 stream.
 */
#include "platform/sha256.h"

namespace qv {

std::string hexDigits(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0xAF gives "af".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 s;
  s.add(bytes);
  return s.hex();
}

}  // namespace qv
