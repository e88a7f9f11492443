// What the program asks of the TLS library under libcurl beyond libcurl's
// own options: OpenSSL on Linux, Schannel on Windows.
#pragma once

namespace qv {

// Called by libcurl with each new TLS context (CURLOPT_SSL_CTX_FUNCTION's
// `sslctx`). A connection that waits for data keeps no read or write
// buffer of its own (OpenSSL's SSL_MODE_RELEASE_BUFFERS, as nginx sets
// it), so hundreds of open streams that are quiet between events hold
// little memory. A read takes all the socket holds, not one record's
// header and then its rest (OpenSSL's read-ahead): an answer whose head
// and body came as two records is one read instead of four. libcurl then
// may leave whole records in the library's buffer while it waits on a
// socket that has nothing more; whoever drives libcurl asks
// tlsHoldsUnreadBytes after each call and makes it read again. Where the
// library gives libcurl no such context (Schannel) libcurl never calls it.
void tuneTlsContext(void* sslContext);

// Whether the TLS connection (CURLINFO_TLS_SSL_PTR's `internals` for
// libcurl's OpenSSL) holds received bytes not yet handed to libcurl: the
// socket will not tell. Always false where no read-ahead is asked for.
bool tlsHoldsUnreadBytes(void* tlsConnection);

}  // namespace qv
