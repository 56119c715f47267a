#include "archive/PastSavesPresenter.h"

#include "core/model/DateFormat.h"

#include <QCoreApplication>
#include <QLocale>

namespace brimvale::PastSavesPresenter {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PastSaves", text);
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
    default:
        return Theme::Colour::Coral;
    }
}

QString describe(const dunmere::ImportRunSummary& run) {
    switch (run.status) {
    case dunmere::RunStatus::completed:
    case dunmere::RunStatus::completedWithErrors: {
        QString text = tr("%1 new items saved, %2 already saved.")
                           .arg(QLocale().toString(qint64(run.newlyImported)),
                                QLocale().toString(qint64(run.duplicatesSkipped)));
        if (run.errorCount >= 1)
            text += QLatin1Char(' ') + tr("%1 files couldn't be saved.").arg(run.errorCount);
        return text;
    }
    case dunmere::RunStatus::cancelled:
        return tr("Paused after %1 items. The next save continues from there.")
            .arg(QLocale().toString(qint64(run.newlyImported)));
    case dunmere::RunStatus::running:
        return tr("In progress, or stopped unexpectedly.");
    default:
        return tr("Didn't finish: %1").arg(QString::fromStdString(run.completenessNote));
    }
}

QString startedText(const dunmere::ImportRunSummary& run) {
    return QString::fromStdString(dunmere::date_format::localized(
        run.startedAt, dunmere::date_format::Style::longStyle, dunmere::date_format::Style::shortStyle));
}

} // namespace brimvale::PastSavesPresenter
