// What the program asks of the TLS library under libcurl beyond libcurl's
// own options: OpenSSL on Linux, Schannel on Windows.
#pragma once

namespace qv {

// Called by libcurl with each new TLS context (CURLOPT_SSL_CTX_FUNCTION's
// `sslctx`). A connection that waits for data keeps no read or write
// buffer of its own (OpenSSL's SSL_MODE_RELEASE_BUFFERS, as nginx sets
// it), so hundreds of open streams that are quiet between events hold
// little memory. (Not read-ahead: libcurl then waits on a socket whose
// bytes OpenSSL already took, and a stream stalls.) Where the library
// gives libcurl no such context (Schannel) libcurl never calls it.
void tuneTlsContext(void* sslContext);

}  // namespace qv
