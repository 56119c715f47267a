/*
 * Appends each report to a list in memory, so a test can check what was sent and in what order.
 * Features, events and screens go to separate lists, so the order between two kinds is not kept.
 * The two storage queries give no value whatever they are asked.
 */
#pragma once

#include "usage/Usage.h"

#include <string>
#include <vector>

namespace brimvale::test {

// A usage reporter that keeps what it was told, for tests to read.
class RecordingUsage final : public Usage {
public:
    struct Event {
        std::string name;
        UsageFields fields;
    };

    // The viewed characters are copied into an owned string, so the record does not depend on the
    // argument's lifetime.
    void used(UsageText feature) override { features.emplace_back(feature.view()); }
    void track(UsageText event, const UsageFields& fields) override {
        events.push_back({std::string(event.view()), fields});
    }
    void show(UsageText screen) override { screens.emplace_back(screen.view()); }
    std::optional<UsageValue> usedStorageChange(const QString&, long long) override { return std::nullopt; }
    std::optional<std::pair<UsageValue, UsageValue>> newlyCleared(long long, long long) override {
        return std::nullopt;
    }
    void saveFinished() override { ++savesFinished; }

    // The events of one name, in order.
    std::vector<Event> eventsNamed(const std::string& name) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }

    std::vector<std::string> features;
    std::vector<Event> events;
    std::vector<std::string> screens;
    int savesFinished = 0;
};

} // namespace brimvale::test
