// The system's SHA-256 (OpenSSL on POSIX, CNG on Windows) gives the known digests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha256.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownAnswer) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace qv
