#pragma once

#include "core/archive/ArchiveVerifier.h"
#include "core/model/Models.h"

#include <QString>

namespace brimvale {

// A save counts as saved and checked only when the import ended "completed" with no errors from a
// source that was complete, and the check after it ran to its end and found no failures.
bool savedAndCheckedCleanly(const dunmere::ImportRunSummary& summary,
                            const dunmere::ArchiveVerifier::Result& check);

// The notification at the end of a save: what was saved, or what to look at.
struct SaveNotice {
    QString title;
    QString body;
    bool operator==(const SaveNotice&) const = default;
};
SaveNotice saveNotice(const dunmere::ImportRunSummary& summary,
                      const dunmere::ArchiveVerifier::Result& check);

} // namespace brimvale
