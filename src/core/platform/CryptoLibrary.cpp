/*
 * Initialises OpenSSL explicitly, before its automatic start could register the exit handler.
 */
#include "core/platform/CryptoLibrary.h"

#include <openssl/crypto.h>

namespace dunmere::platform {

void startCryptoLibrary() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace dunmere::platform
