/*
 * Judges a save from the import summary, the check's result and an optional coverage report, and
 * words the notice for it. importedAndChecked is the base test, and savedAndCheckedCleanly adds
 * that nothing is known to be missing. When that fails, saveNotice returns the first problem that
 * matches, so the order of its tests ranks the problems.
 */
#include "setup/SaveOutcome.h"

#include <QCoreApplication>
#include <QLocale>

namespace brimvale {

namespace {

// With a count, the text's %n (or %Ln, in the locale's digits) takes it and its plural form follows it.
QString tr(const char* text, int count = -1) {
    return QCoreApplication::translate("SaveOutcome", text, nullptr, count);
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
    // Once something was scanned, the report outweighs the source's own warning: 120 scanned and 0
    // missing passes even with sourceMayBeIncomplete set, while 0 scanned with it set does not.
    return report->filesNotInCopy == 0 && (summary.totalScanned > 0 || !summary.sourceMayBeIncomplete);
}

SaveNotice saveNotice(const dunmere::ImportRunSummary& summary, const dunmere::ArchiveVerifier::Result& check,
                      const dunmere::CoverageReport* report) {
    if (savedAndCheckedCleanly(summary, check, report)) {
        return {tr("Your WhatsApp media is saved"),
                tr("%Ln new items saved and checked.", static_cast<int>(summary.newlyImported))};
    }
    const QString title = tr("Your save needs a look");
    // Problem sentences insert the plain integer.
    if (check.failed() > 0)
        return {title, tr("%n files didn't pass the check.", static_cast<int>(check.failed()))};
    if (summary.errorCount > 0)
        return {title, tr("%n files couldn't be saved.", static_cast<int>(summary.errorCount))};
    if (summary.status == dunmere::RunStatus::cancelled)
        return {title, tr("The save was stopped before it finished.")};
    if (check.cancelled)
        return {title, tr("The check was stopped before every file was checked.")};
    if (report && report->filesNotInCopy > 0)
        return {title, tr("%1 files weren't in the iPhone copy.").arg(report->filesNotInCopy)};
    if (summary.sourceMayBeIncomplete)
        return {title, tr("The iPhone copy may be incomplete, so some media may not be saved.")};
    // Reached when no count or flag above explains the failure, as with a run status that is
    // neither completed nor cancelled.
    return {title, tr("Some media may not be saved.")};
}

} // namespace brimvale
