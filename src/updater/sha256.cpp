/*
 * Computes SHA-256 through one OpenSSL digest context, started in the constructor, fed by add and
 * finished by hex; the context is freed with its owner.
 */
#include "updater/sha256.h"

#include <openssl/evp.h>

namespace qv {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::Free::operator()(evp_md_ctx_st* c) const { EVP_MD_CTX_free(c); }

void Sha256::add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Finalising ends the context, so call hex once per object and add nothing afterwards.
  EVP_DigestFinal_ex(ctx_.get(), digest, &n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High half first: 0x3a gives "3a".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 s;
  s.add(bytes);
  return s.hex();
}

}  // namespace qv
