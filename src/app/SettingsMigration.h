#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace brimvale {

class Defaults;

// The one-time import of the settings an older build kept under its own settings domain: the archive
// and copies folders, whether setup was completed, and the per-archive file-date repair marks. A value
// the user already has is never replaced, and the import is not tried again once it ran.
class SettingsMigration {
public:
    static constexpr auto kImportedKey = "LegacySettingsImported";

    // The settings domains older builds wrote, in the order they are read.
    static const QStringList& legacyDomains();
    // Whether a legacy key is one the import copies.
    static bool importsKey(const QString& key);

    // Imports into `defaults` (the app's own domain `appDomain`) from each legacy domain's settings
    // file, found by `pathOf` (by default `Defaults::standardPath`). Never fails: a missing, unreadable
    // or malformed legacy file counts as an absent domain; the mark is set in every case.
    static void run(Defaults& defaults, const QString& appDomain,
                    const std::function<QString(const QString& domain)>& pathOf = {});
};

} // namespace brimvale
