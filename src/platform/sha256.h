// SHA-256 over a stream, for checking downloads without holding them whole:
// OpenSSL's on POSIX, Windows' own (BCrypt) there, so the Windows program
// carries no crypto library. One object per stream; distinct objects may be
// used from distinct threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qv {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds the next bytes of the stream.
  void add(std::string_view bytes);
  // Ends the stream: the digest as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one text, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The digest's bytes as lower-case hexadecimal digits (shared by both
// implementations).
std::string hexDigits(const unsigned char* bytes, std::size_t size);

}  // namespace qv
