#pragma once

namespace brimvale {

// Unlocking with a fingerprint. No such service is offered to apps here, so the Linux form always
// reports it unavailable and the Touch ID rows, buttons and prompts stay hidden.
class Biometrics {
public:
    virtual ~Biometrics() = default;
    virtual bool isAvailable() const = 0;
};

class NoBiometrics final : public Biometrics {
public:
    bool isAvailable() const override { return false; }
};

} // namespace brimvale
