#include "theme/Human.h"

#include <QDir>
#include <QLocale>
#include <cmath>

namespace brimvale {

namespace {

QString countOf(long long count, const QString& one, const QString& many) {
    return count == 1 ? one : many.arg(QLocale().toString(count));
}

} // namespace

QString Human::duration(double seconds) {
    if (seconds < 60)
        return tr("less than a minute");
    if (!std::isfinite(seconds))
        return tr("about %1").arg(QString());
    const double whole = std::round(seconds);
    QString words;
    if (whole >= 3600) {
        const auto hours = static_cast<long long>(std::llround(whole / 3600));
        words = countOf(hours, tr("1 hour"), tr("%1 hours"));
    } else {
        const auto minutes = static_cast<long long>(std::llround(whole / 60));
        words = countOf(minutes, tr("1 minute"), tr("%1 minutes"));
    }
    return tr("about %1").arg(words);
}

QString Human::driveName(const QString& folder) {
    const QString path =
        QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // parts holds the components after "/".
    if (parts.size() >= 2 && parts[0] == QLatin1String("Volumes"))
        return parts[1];
    if (parts.size() >= 3 && parts[0] == QLatin1String("media"))
        return parts[2];
    if (parts.size() >= 4 && parts[0] == QLatin1String("run") && parts[1] == QLatin1String("media"))
        return parts[3];
    return {};
}

QString Human::place(const QString& folder) {
    const QString drive = driveName(folder);
    if (drive.isEmpty())
        return tr("on this computer");
    return tr("on the drive \u201C%1\u201D").arg(drive);
}

} // namespace brimvale
