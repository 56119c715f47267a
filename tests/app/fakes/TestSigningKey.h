/*
 * Creates a fresh key pair on construction and then serves its public half and signatures made
 * with its private half. A signature therefore verifies only against publicKey() of the same
 * object. Both methods return raw bytes of fixed size, with no encoding around them.
 */
#pragma once

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>

namespace brimvale::test {

// An Ed25519 key pair made when the test runs, to sign update feeds and packages.
class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        if (context && EVP_PKEY_keygen_init(context.get()) == 1)
            EVP_PKEY_keygen(context.get(), &made);
        m_key.reset(made);
    }

    // The raw 32-byte public key.
    QByteArray publicKey() const {
        QByteArray raw(32, '\0');
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }

    // The raw 64-byte signature of `message`.
    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(64, '\0');
        size_t size = 64;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL accepts
        // it only through the one-shot EVP_DigestSign, not through update and final calls.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size()));
        return signature;
    }

private:
    // The deleter is a function pointer, so it has to be given here.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, &EVP_PKEY_free};
};

} // namespace brimvale::test
