#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/sha256.h"

namespace qv {

// A hash object of the system's SHA-256 provider; the provider is opened
// once for the process (its handle is safe from several threads).
struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

namespace {

BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return
        static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    return h;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (auto provider = sha256Provider()) ::BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (state_->hash == nullptr) return;
  while (!bytes.empty()) {
    const ULONG n = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
    ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
    bytes.remove_prefix(n);
  }
}

// Without a provider (which Windows always has) the digest is empty and
// matches no expected value, so a download is refused rather than trusted.
std::string Sha256::hex() {
  unsigned char digest[32];
  if (state_->hash == nullptr || !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) return "";
  return hexDigits(digest, sizeof digest);
}

}  // namespace qv
