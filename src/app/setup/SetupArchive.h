#pragma once

#include "usage/UsageValue.h"

#include <QString>
#include <filesystem>

namespace brimvale {

// What the setup wizard needs of the main window's archive model: the two folders, reloading the
// archive after a save, closing the wizard onto the home screen, and the window's way of reporting a
// failed operation.
class SetupArchive {
public:
    virtual ~SetupArchive() = default;

    virtual std::filesystem::path archiveRoot() const = 0;
    // The folder under which the temporary iPhone copies are made.
    virtual std::filesystem::path backupRoot() const = 0;
    virtual void setArchiveRoot(const std::filesystem::path& folder) = 0;
    virtual void setBackupRoot(const std::filesystem::path& folder) = 0;
    virtual void reloadArchive() = 0;
    // Sends the archive's totals event after a save.
    virtual void trackTotals() = 0;
    virtual void setShowingSetup(bool shown) = 0;
    virtual void showHome() = 0;
    // Shows a failed operation in the main window.
    virtual void reportError(const QString& message, const UsageValue& code) = 0;
};

} // namespace brimvale
