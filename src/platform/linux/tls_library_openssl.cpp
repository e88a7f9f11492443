#include <openssl/ssl.h>

#include "platform/tls_library.h"

namespace qv {

void tuneTlsContext(void* sslContext) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
}

}  // namespace qv
