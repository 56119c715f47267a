#include "setup/SaveOutcome.h"

#include <QCoreApplication>
#include <QLocale>

namespace brimvale {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SaveOutcome", text);
}

} // namespace

bool importedAndChecked(const dunmere::ImportRunSummary& summary,
                        const dunmere::ArchiveVerifier::Result& check) {
    return summary.status == dunmere::RunStatus::completed && summary.errorCount == 0 &&
           check.failed() == 0 && !check.cancelled;
}

bool savedAndCheckedCleanly(const dunmere::ImportRunSummary& summary,
                            const dunmere::ArchiveVerifier::Result& check,
                            const dunmere::CoverageReport* report) {
    if (!importedAndChecked(summary, check))
        return false;
    if (!report)
        return !summary.sourceMayBeIncomplete;
    return report->filesNotInCopy == 0 && (summary.totalScanned > 0 || !summary.sourceMayBeIncomplete);
}

SaveNotice saveNotice(const dunmere::ImportRunSummary& summary, const dunmere::ArchiveVerifier::Result& check,
                      const dunmere::CoverageReport* report) {
    if (savedAndCheckedCleanly(summary, check, report)) {
        return {tr("Your WhatsApp media is saved"),
                tr("%1 new items saved and checked.")
                    .arg(QLocale().toString(static_cast<qlonglong>(summary.newlyImported)))};
    }
    const QString title = tr("Your save needs a look");
    // Problem sentences insert the plain integer.
    if (check.failed() > 0)
        return {title, tr("%1 files didn't pass the check.").arg(check.failed())};
    if (summary.errorCount > 0)
        return {title, tr("%1 files couldn't be saved.").arg(summary.errorCount)};
    if (summary.status == dunmere::RunStatus::cancelled)
        return {title, tr("The save was stopped before it finished.")};
    if (check.cancelled)
        return {title, tr("The check was stopped before every file was checked.")};
    if (report && report->filesNotInCopy > 0)
        return {title, tr("%1 files weren't in the iPhone copy.").arg(report->filesNotInCopy)};
    if (summary.sourceMayBeIncomplete)
        return {title, tr("The iPhone copy may be incomplete, so some media may not be saved.")};
    return {title, tr("Some media may not be saved.")};
}

} // namespace brimvale
