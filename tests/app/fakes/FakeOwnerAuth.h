#pragma once

#include "platform/OwnerAuth.h"

#include <atomic>

namespace brimvale::test {

// An owner proof that accepts one password; counts the proofs asked for.
class FakeOwnerAuth final : public OwnerAuth {
public:
    bool canAuthenticate() const override { return available; }
    bool authenticate(QString& password) override {
        ++asked;
        const bool right = password == accepted;
        wipe(password);
        return right;
    }
    bool available = true;
    QString accepted = QStringLiteral("account secret");
    std::atomic<int> asked = 0;
};

} // namespace brimvale::test
