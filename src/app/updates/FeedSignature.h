#pragma once

#include <QByteArray>

namespace brimvale {

// Checks a detached Ed25519 signature (64 bytes) of `message` against a raw 32-byte public key, with
// OpenSSL. A key or signature of the wrong size never verifies.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

} // namespace brimvale
