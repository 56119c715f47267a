/*
 * Puts durations, folder locations and shortcuts into words for the screens. Each function works
 * from its argument alone and returns finished text, with an empty text standing for no shortcut
 * or no drive. The place of a folder builds on its drive name, and durations share one helper for
 * singular and plural.
 */
#include "theme/Human.h"

#include "core/platform/DiskSpace.h"

#include <QKeySequence>
#include <QLocale>
#include <cmath>

namespace brimvale {

namespace {

// The number is written in the default locale, so large counts get its digit grouping. Zero takes
// the plural.
QString countOf(long long count, const QString& one, const QString& many) {
    return count == 1 ? one : many.arg(QLocale().toString(count));
}

} // namespace

QString Human::shortcut(const QVariant& sequence) {
    QKeySequence keys;
    if (sequence.metaType().id() == QMetaType::QKeySequence)
        keys = sequence.value<QKeySequence>();
    else if (sequence.metaType().id() == QMetaType::QString)
        keys = QKeySequence::fromString(sequence.toString(), QKeySequence::PortableText);
    else if (sequence.canConvert<int>() && sequence.toInt() != 0)
        keys = QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(sequence.toInt())).value(0);
    return keys.toString(QKeySequence::NativeText);
}

QString Human::withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skipping the mark and then copying the next character unseen is what turns "A && B" into
        // "A & B". A mark at the very end has nothing to announce and stays.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text.at(i);
    }
    return plain;
}

QString Human::duration(double seconds) {
    if (seconds < 60)
        return tr("less than a minute");
    // NaN fails the comparison above, so it arrives here along with positive infinity. Both must
    // be caught before llround, which has no defined result for them.
    if (!std::isfinite(seconds))
        return tr("about %1").arg(QString());
    // Rounding to whole seconds comes before the choice of unit, so 3599.6 becomes 3600 and reads
    // "about 1 hour". Halves round up: 90 seconds give 2 minutes.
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
    const std::optional<std::string> drive = dunmere::DiskSpace::driveName(folder.toStdString());
    return drive ? QString::fromStdString(*drive) : QString();
}

QString Human::place(const QString& folder) {
    const QString drive = driveName(folder);
    if (drive.isEmpty())
        return tr("on this computer");
    return tr("on the drive \u201C%1\u201D").arg(drive);
}

} // namespace brimvale
