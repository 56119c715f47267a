#include "SettingsMigration.h"

#include "platform/Defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace brimvale {

namespace {

// The values of a settings file, or none when it does not exist or holds no JSON object.
std::optional<QJsonObject> readDomain(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

const QStringList& SettingsMigration::legacyDomains() {
    static const QStringList domains{QStringLiteral("com.local.Corvane")};
    return domains;
}

bool SettingsMigration::importsKey(const QString& key) {
    return key == QLatin1String("ArchiveRootPath") || key == QLatin1String("BackupRootPath") ||
           key == QLatin1String("SetupCompleted") || key.startsWith(QLatin1String("FileDatesFixed:"));
}

void SettingsMigration::run(Defaults& defaults, const QString& appDomain,
                            const std::function<QString(const QString&)>& pathOf) {
    if (defaults.boolValue(kImportedKey).value_or(false))
        return;
    for (const QString& domain : legacyDomains()) {
        if (domain == appDomain)
            continue;
        const auto legacy = readDomain(pathOf ? pathOf(domain) : Defaults::standardPath(domain));
        if (!legacy)
            continue;
        for (auto it = legacy->begin(); it != legacy->end(); ++it) {
            // A value the user has, or one an earlier legacy domain gave, is kept.
            if (importsKey(it.key()) && !defaults.contains(it.key()))
                defaults.setValue(it.key(), it.value());
        }
    }
    defaults.setValue(kImportedKey, true);
}

} // namespace brimvale
