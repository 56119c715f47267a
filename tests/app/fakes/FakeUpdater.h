/*
 * Backs the updater interface with plain fields that a test presets and reads directly. Calls from
 * the app land in the same fields, and some also raise a counter. The base class's signal is sent
 * by `setCanCheck` alone.
 */
#pragma once

#include "updates/Updater.h"

#include <vector>

namespace brimvale::test {

// An updater that records what the app asks of it and lets a test play its callbacks.
class FakeUpdater final : public Updater {
public:
    void setDelegate(UpdaterDelegate* d) override { delegate = d; }
    void setUserAgent(const QString& agent) override { userAgent = agent; }
    void setHttpHeaders(const std::map<QString, QString>& h) override { headers = h; }
    void start() override { ++starts; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        checks = on;
        // Counts calls, not changes: turning on what is already on still adds one, while a test's
        // own write to `checks` adds none.
        ++checkWrites;
    }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override {
        downloads = on;
        ++downloadWrites;
    }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++userChecks; }

    void setCanCheck(bool on) {
        canCheck = on;
        // Sent even when the value stays the same.
        emit canCheckForUpdatesChanged();
    }

    UpdaterDelegate* delegate = nullptr;
    QString userAgent;
    std::map<QString, QString> headers;
    int starts = 0;
    bool checks = true;
    bool downloads = false;
    int checkWrites = 0;
    int downloadWrites = 0;
    bool canCheck = false;
    int userChecks = 0;
};

} // namespace brimvale::test
