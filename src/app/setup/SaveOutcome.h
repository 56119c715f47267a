#pragma once

#include "core/archive/ArchiveVerifier.h"
#include "core/archive/CoverageReport.h"
#include "core/model/Models.h"

#include <QString>

namespace brimvale {

// The import ended "completed" with no file it could not copy, and the check after it ran to its end
// and found no failures: everything the iPhone copy held is in the archive and checked.
bool importedAndChecked(const dunmere::ImportRunSummary& summary,
                        const dunmere::ArchiveVerifier::Result& check);

// A save counts as saved and checked only when it was imported and checked and nothing the phone had
// is missing from the archive: the safe-to-delete report built after the check finds no file the iPhone
// copy lacked (without a report, the source must have been complete). A backup without any media may be
// one whose media WhatsApp kept out, so it does not count.
bool savedAndCheckedCleanly(const dunmere::ImportRunSummary& summary,
                            const dunmere::ArchiveVerifier::Result& check,
                            const dunmere::CoverageReport* report);

// The notification at the end of a save: what was saved, or what to look at.
struct SaveNotice {
    QString title;
    QString body;
    bool operator==(const SaveNotice&) const = default;
};
SaveNotice saveNotice(const dunmere::ImportRunSummary& summary, const dunmere::ArchiveVerifier::Result& check,
                      const dunmere::CoverageReport* report);

} // namespace brimvale
