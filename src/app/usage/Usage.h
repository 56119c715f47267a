#pragma once

#include "usage/UsageValue.h"

#include <QString>
#include <optional>
#include <utility>

namespace brimvale {

// What the app's models and screens tell the usage reporter. Every call does nothing while the user
// has not agreed to share usage.
class Usage {
public:
    virtual ~Usage() = default;

    // Counts one use of a feature ("search", "load_more", …).
    virtual void used(UsageText feature) = 0;
    // Records one finished activity with its fields.
    virtual void track(UsageText event, const UsageFields& fields = {}) = 0;
    // The screen now shown.
    virtual void show(UsageText screen) = 0;
    // Stores an iPhone's used bytes and gives the change since the stored value, if there was one.
    virtual std::optional<UsageValue> usedStorageChange(const QString& iPhone, long long usedBytes) = 0;
    // Raises the high-water marks of files and bytes no longer on the phone; gives the increase.
    virtual std::optional<std::pair<UsageValue, UsageValue>> newlyCleared(long long files,
                                                                          long long bytes) = 0;
    // Counts one finished save.
    virtual void saveFinished() = 0;
};

// A reporter that records nothing, for tools and screenshots.
class NoUsage final : public Usage {
public:
    void used(UsageText) override {}
    void track(UsageText, const UsageFields&) override {}
    void show(UsageText) override {}
    std::optional<UsageValue> usedStorageChange(const QString&, long long) override { return std::nullopt; }
    std::optional<std::pair<UsageValue, UsageValue>> newlyCleared(long long, long long) override {
        return std::nullopt;
    }
    void saveFinished() override {}
};

} // namespace brimvale
