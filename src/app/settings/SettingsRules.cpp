/*
 * Works out display text and row states from plain values, without keeping any state; the
 * invokable methods add only the home folder or a conversion to a map for QML.
 */
#include "settings/SettingsRules.h"

#include "core/model/ByteCount.h"

#include <QDir>

namespace brimvale {

QString SettingsRules::shortenedPath(const QString& path, const QString& home) {
    QString base = home;
    // "/home/u/" becomes "/home/u", while "/" stays whole and is turned down below.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty() || base == QLatin1String("/") || !path.startsWith(base))
        return path;
    if (path.size() == base.size())
        return QStringLiteral("~");
    // With the home "/home/u", "/home/u2/x" also starts with the base but is another folder, so it
    // stays as it is; "/home/u/x" becomes "~/x".
    if (path.at(base.size()) != QLatin1Char('/'))
        return path;
    return QLatin1Char('~') + path.mid(base.size());
}

QString SettingsRules::copyTitle(qint64 bytes) {
    return tr("iPhone copy, %1").arg(QString::fromStdString(dunmere::formatByteCount(bytes)));
}

SettingsRules::Checking SettingsRules::checking(bool isVerifying, double progress, bool archiveExists) {
    Checking row;
    row.showsStop = isVerifying;
    row.checkAllEnabled = !isVerifying && archiveExists;
    // While verifying, a progress of -1 shows the stop button without a bar, and 0.0 shows the
    // bar.
    row.showsProgress = isVerifying && progress >= 0.0;
    return row;
}

QString SettingsRules::recentText(const QStringList& recent) {
    return recent.join(QStringLiteral("\n\n"));
}

QString SettingsRules::siteName(const QString& host) {
    return host.isEmpty() ? tr("our website") : host;
}

QString SettingsRules::shortPath(const QString& path) const {
    return shortenedPath(path, QDir::homePath());
}

QVariantMap SettingsRules::checkingRow(bool isVerifying, double progress, bool archiveExists) const {
    const Checking row = checking(isVerifying, progress, archiveExists);
    return {{QStringLiteral("showsStop"), row.showsStop},
            {QStringLiteral("checkAllEnabled"), row.checkAllEnabled},
            {QStringLiteral("showsProgress"), row.showsProgress}};
}

} // namespace brimvale
