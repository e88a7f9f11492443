#include <openssl/ssl.h>

#include "platform/tls_library.h"

namespace qv {

void releaseTlsBuffersWhenIdle(void* sslContext) {
  SSL_CTX_set_mode(static_cast<SSL_CTX*>(sslContext), SSL_MODE_RELEASE_BUFFERS);
}

}  // namespace qv
