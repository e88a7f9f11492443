#include <openssl/ssl.h>

#include "platform/tls_library.h"

namespace qv {

void tuneTlsContext(void* sslContext) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_read_ahead(ctx, 1);
}

bool tlsHoldsUnreadBytes(void* tlsConnection) {
  return tlsConnection != nullptr && SSL_has_pending(static_cast<const SSL*>(tlsConnection)) == 1;
}

}  // namespace qv
