/*
 * Works out which chats can be cleared from the phone and how the file check stands. Signals of
 * the view model run update(), which copies the state into Facts, lets present() turn it into a
 * Look and announces the Look only if it changed. The static functions for status texts, symbols,
 * colours and warnings stand apart from that path and depend only on the status or report passed
 * in.
 */
#include "archive/SafeToDeletePresenter.h"

#include "archive/ArchiveViewModel.h"

#include <QLocale>
#include <cmath>

namespace brimvale {

using dunmere::CoverageReport;
using Kind = CoverageReport::Status::Kind;

SafeToDeletePresenter::Look SafeToDeletePresenter::present(const Facts& f) {
    Look look;
    int known = 0;
    int safe = 0;
    if (f.coverage) {
        for (const auto& row : f.coverage->rows) {
            // Rows of unknown kind count neither as chats nor as safe, so they cannot keep the
            // total from being reached.
            if (row.kind == dunmere::ConversationKind::unknown)
                continue;
            ++known;
            if (row.status == CoverageReport::Status::safe())
                ++safe;
        }
    }
    // A pause hides the count even when a report exists, so no number invites deleting in the
    // meantime. With no pause and no countable chat, the card keeps its default from Look.
    if (f.pausing) {
        look.card = HoldCard;
    } else if (f.coverage && known >= 1) {
        look.card = CountCard;
        look.countText = tr("%1 of %2").arg(QLocale().toString(safe), QLocale().toString(known));
        // The label shows no number, but known is still passed so that a translation can choose
        // its plural form. With 2 of 3 chats safe the tint is Ink; only 3 of 3 gives Leaf.
        look.countLabel = tr("chats are safe to delete", nullptr, known);
        look.countTint = safe == known ? Theme::Colour::Leaf : Theme::Colour::Ink;
    }

    // During a check canCheck is left at its default and the stop button is shown. The percentage
    // appears only once there is a progress value.
    if (f.verifying) {
        look.showsStop = true;
        if (f.progress) {
            look.showsProgress = true;
            // Rounding down keeps 100% for a full progress of 1.0: a value of 0.999 shows as 99%.
            const int percent = static_cast<int>(std::floor(*f.progress * 100));
            look.progressText = tr("Checking\u2026 %1%").arg(percent);
        }
    } else {
        look.canCheck = f.archiveExists;
    }

    if (f.lastResult) {
        const auto& r = *f.lastResult;
        // Failures are tested before the stop, so a check that was stopped after finding bad files
        // still reports them. "All files are fine" needs a check with no failures that ran to its
        // end.
        if (r.failed() > 0) {
            look.lastCheckText =
                tr("Last check: %n files have problems.", nullptr, static_cast<int>(r.failed()));
            look.lastCheckTint = Theme::Colour::Coral;
        } else if (r.cancelled) {
            // A stopped check vouches only for the files it reached.
            look.lastCheckText = tr("Last check: stopped after %Ln files. Check again to finish.", nullptr,
                                    static_cast<int>(r.checked));
            look.lastCheckTint = Theme::Colour::Muted;
        } else {
            look.lastCheckText =
                tr("Last check: all %Ln files are fine.", nullptr, static_cast<int>(r.checked));
            look.lastCheckTint = Theme::Colour::Muted;
        }
    }
    // This looks at all rows, unlike the count above. A report holding only rows of unknown kind
    // shows the table but no count card, and a pause does not hide the table.
    look.showsTable = f.coverage && !f.coverage->rows.empty();
    return look;
}

QString SafeToDeletePresenter::statusText(const CoverageReport::Status& status) {
    // There is no default case, so a compiler can point out a Kind that was added without a text.
    // The empty return below covers a value outside the enum.
    switch (status.kind()) {
    case Kind::notVerified:
        return tr("Not checked yet");
    case Kind::problems:
        return tr("%n files need attention", nullptr, static_cast<int>(status.count()));
    case Kind::missingFromCopy:
        return tr("%n files not in the iPhone copy", nullptr, static_cast<int>(status.count()));
    case Kind::importHadErrors:
    case Kind::lastImportUnfinished:
        return tr("Save again first");
    case Kind::safe:
        return tr("Safe to delete");
    case Kind::paused:
        return tr("Please wait");
    }
    return {};
}

QString SafeToDeletePresenter::statusSymbol(const CoverageReport::Status& status) {
    // Only a safe chat gets the checkmark. The other states share one symbol and are told apart by
    // text and colour.
    return status.kind() == Kind::safe ? QStringLiteral("checkmark.circle.fill")
                                       : QStringLiteral("exclamationmark.circle.fill");
}

Theme::Colour SafeToDeletePresenter::statusColour(const CoverageReport::Status& status) {
    switch (status.kind()) {
    case Kind::safe:
        return Theme::Colour::Leaf;
    case Kind::problems:
        return Theme::Colour::Coral;
    // Unchecked, paused and incomplete chats share this colour; Coral is kept for files that have
    // problems.
    default:
        return Theme::Colour::Marigold;
    }
}

QStringList SafeToDeletePresenter::warnings(const CoverageReport& report) {
    QStringList out;
    // The return is needed because the code below reads lastImport without testing it again.
    if (!report.lastImport) {
        out << tr("No save has finished yet.");
        return out;
    }
    const dunmere::RunStatus status = report.lastImport->status;
    // The status can match only one of the two tests, so a report yields at most one warning. A
    // running or completed last save adds none.
    if (status == dunmere::RunStatus::failed || status == dunmere::RunStatus::cancelled) {
        out << (status == dunmere::RunStatus::failed
                    ? tr("The last save failed, so media added to your iPhone since the save before it may "
                         "not be here. Save again before deleting.")
                    : tr("The last save was stopped, so media added to your iPhone since the save before it "
                         "may not be here. Save again before deleting."));
    }
    // Both conditions must hold: a run marked as completed with errors but counting zero of them
    // gives no warning, since the text needs a number of files.
    if (status == dunmere::RunStatus::completedWithErrors && report.lastImport->errorCount > 0) {
        out << tr("The last save couldn't copy %n files. See Past saves, fix the cause, and save again "
                  "before deleting.",
                  nullptr, static_cast<int>(report.lastImport->errorCount));
    }
    return out;
}

void SafeToDeletePresenter::follow(ArchiveViewModel& vm) {
    // These match the facts that update() reads from the model; a new fact there needs its signal
    // here to stay current. The pause flag is not among them, as it comes from pausesClearing()
    // and not from the view model.
    for (auto signal : {&ArchiveViewModel::coverageChanged, &ArchiveViewModel::isVerifyingChanged,
                        &ArchiveViewModel::verifyProgressChanged, &ArchiveViewModel::archiveExistsChanged,
                        &ArchiveViewModel::lastVerifyResultChanged})
        connect(&vm, signal, this, &SafeToDeletePresenter::update);
}

void SafeToDeletePresenter::update() {
    Facts facts;
    // Without a model the facts keep their defaults, but the pause flag is still read, so the hold
    // card can appear.
    if (model()) {
        facts.coverage = model()->coverage();
        facts.verifying = model()->isVerifying();
        facts.progress = model()->verifyProgress();
        facts.archiveExists = model()->archiveExists();
        facts.lastResult = model()->lastVerifyResult();
    }
    facts.pausing = pausesClearing();
    Look look = present(facts);
    if (look == m_look)
        return;
    // Stored before the signal so that whoever reacts to lookChanged reads the new values.
    m_look = std::move(look);
    emit lookChanged();
}

} // namespace brimvale
