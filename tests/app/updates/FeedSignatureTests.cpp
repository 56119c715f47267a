/*
 * Checks that Ed25519 verification accepts a signature only with the matching key, the unchanged
 * bytes and the full lengths; each refusal spoils one input of the call that succeeds.
 */
#include "fakes/TestSigningKey.h"
#include "updates/FeedSignature.h"

#include <gtest/gtest.h>

namespace {

TEST(FeedSignature, OnlyTheSignatureOfTheseBytesByThisKeyVerifies) {
    const brimvale::test::TestSigningKey key, other;
    const QByteArray feed = R"({"items":[]})";
    const QByteArray signature = key.sign(feed);
    EXPECT_TRUE(brimvale::verifyEd25519(key.publicKey(), feed, signature));
    EXPECT_FALSE(brimvale::verifyEd25519(other.publicKey(), feed, signature));
    EXPECT_FALSE(brimvale::verifyEd25519(key.publicKey(), feed + " ", signature));
    QByteArray flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(brimvale::verifyEd25519(key.publicKey(), feed, flipped));
    // Ed25519 signatures are 64 bytes long and public keys 32, so this signature and the key below
    // are each one byte short.
    EXPECT_FALSE(brimvale::verifyEd25519(key.publicKey(), feed, signature.left(63)));
    EXPECT_FALSE(brimvale::verifyEd25519(key.publicKey().left(31), feed, signature));
    EXPECT_FALSE(brimvale::verifyEd25519(QByteArray(32, '\0'), feed, signature));
}

} // namespace
