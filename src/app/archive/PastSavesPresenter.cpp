/*
 * Maps a past run's status and counts to a symbol, a colour and a sentence for the list. The
 * functions keep no state and each works from its argument alone. Statuses without a case of their
 * own fall to the default, which stands for a run that needs attention.
 */
#include "archive/PastSavesPresenter.h"

#include "core/model/DateFormat.h"

#include <QCoreApplication>
#include <QLocale>

namespace brimvale::PastSavesPresenter {

namespace {

// With a count, the text's %n (or %Ln, in the locale's digits) takes it and its plural form follows it.
QString tr(const char* text, int count = -1) {
    // These are free functions without a class's tr(), so the translation context is named here
    // and must match the one in the translation files. A count of -1 means none, and %n is then
    // left alone.
    return QCoreApplication::translate("PastSaves", text, nullptr, count);
}

} // namespace

QString symbol(dunmere::RunStatus status) {
    switch (status) {
    case dunmere::RunStatus::completed:
        return QStringLiteral("checkmark.circle.fill");
    case dunmere::RunStatus::cancelled:
        return QStringLiteral("pause.circle.fill");
    case dunmere::RunStatus::running:
        return QStringLiteral("clock.fill");
    // A run completed with errors lands here, so it gets the warning symbol although describe()
    // words it like a completed one.
    default:
        return QStringLiteral("exclamationmark.circle.fill");
    }
}

Theme::Colour colour(dunmere::RunStatus status) {
    switch (status) {
    case dunmere::RunStatus::completed:
        return Theme::Colour::Leaf;
    case dunmere::RunStatus::cancelled:
    case dunmere::RunStatus::running:
        return Theme::Colour::Marigold;
    // Grouped like symbol(), except that cancelled and running share one colour.
    default:
        return Theme::Colour::Coral;
    }
}

QString describe(const dunmere::ImportRunSummary& run) {
    switch (run.status) {
    case dunmere::RunStatus::completed:
    case dunmere::RunStatus::completedWithErrors: {
        // The new items fill %Ln and set the plural, and the skipped ones fill %1: 12 and 3 give
        // "12 new items saved, 3 already saved."
        QString text = tr("%Ln new items saved, %1 already saved.", static_cast<int>(run.newlyImported))
                           .arg(QLocale().toString(qint64(run.duplicatesSkipped)));
        // The count decides this, not the status, so the sentence is never added for zero files.
        if (run.errorCount >= 1)
            text += QLatin1Char(' ') + tr("%n files couldn't be saved.", static_cast<int>(run.errorCount));
        return text;
    }
    case dunmere::RunStatus::cancelled:
        return tr("Paused after %Ln items. The next save continues from there.",
                  static_cast<int>(run.newlyImported));
    case dunmere::RunStatus::running:
        return tr("In progress, or stopped unexpectedly.");
    default:
        // The note is inserted as stored, without translation.
        return tr("Didn't finish: %1").arg(QString::fromStdString(run.completenessNote));
    }
}

QString startedText(const dunmere::ImportRunSummary& run) {
    return QString::fromStdString(dunmere::date_format::localized(
        run.startedAt, dunmere::date_format::Style::longStyle, dunmere::date_format::Style::shortStyle));
}

} // namespace brimvale::PastSavesPresenter
