/*
 * Decides what the home screen says from a snapshot of the archive's state. A signal of the view
 * model runs update(), which gathers the snapshot with factsOf(), passes it to present() and
 * stores the result in m_look. The getters read m_look, so lookChanged is sent only after it is
 * replaced, and only when something differs. present() reads no member state, which lets it also
 * supply the look without a model.
 */
#include "archive/HomePresenter.h"

#include "archive/ArchiveLists.h"
#include "archive/ArchiveViewModel.h"
#include "core/model/DateFormat.h"
#include "theme/Human.h"

#include <QFileInfo>
#include <QLocale>

namespace brimvale {

using dunmere::CoverageReport;

namespace {

QString number(long long value) {
    return QLocale().toString(value);
}

} // namespace

HomePresenter::Look HomePresenter::present(const Facts& f) {
    Look look;
    // This case is decided before everything else, because the counts below would come from the
    // lost index. It returns early, so a pause affects only showsStoredCopies here.
    if (f.indexNeedsRebuild) {
        // The saved files are there but the index that lists them is not: say so, never "nothing saved".
        look.title = tr("This archive's index needs rebuilding");
        look.sentence = tr("The list of what is saved here is missing or empty, but the record of your "
                           "earlier saves is still in the archive folder. Rebuild the index from it to see "
                           "your saved media again.");
        look.card = RebuildIndexCard;
        look.cardSymbol = QStringLiteral("gearshape.arrow.triangle.2.circlepath");
        look.cardTitle = f.rebuildingIndex ? tr("Rebuilding the index…") : tr("Rebuild the archive's index");
        look.cardMessage = tr("Your saved files are not moved or changed. Earlier check results are not "
                              "kept, so check the files again afterwards.");
        look.cardButton = f.rebuildingIndex ? tr("Rebuilding…") : tr("Rebuild Index");
        look.cardBusy = f.rebuildingIndex;
        look.safetyTint = Theme::Colour::Marigold;
        look.safetyTitle = tr("Don't delete any chats yet");
        look.safetyDetail = tr("Rebuild the index and check the files first.");
        look.placeTitle =
            tr("Saved in %1").arg(QFileInfo(ArchiveViewModel::standardized(f.archiveRoot)).fileName());
        look.showsStoredCopies = !f.pausing;
        return look;
    }
    const std::vector<CoverageReport::Row>& rows = f.chatRows;
    // Rows of another status raise none of these counters but still count in known. With two safe
    // rows and one unchecked row, safe is 2 and known is 3, so the chats do not pass as all safe.
    int safe = 0;
    int problems = 0;
    int notInCopy = 0;
    for (const auto& row : rows) {
        if (row.status.kind() == CoverageReport::Status::Kind::safe)
            ++safe;
        else if (row.status.kind() == CoverageReport::Status::Kind::problems)
            ++problems;
        else if (row.status.kind() == CoverageReport::Status::Kind::missingFromCopy)
            ++notInCopy;
    }
    const int known = static_cast<int>(rows.size());

    // While clearing is paused the title names the memories without calling them safe.
    if (f.totalItems > 0 && f.pausing)
        look.title = tr("Your WhatsApp memories");
    else if (f.totalItems < 1)
        look.title = tr("Nothing saved yet");
    else
        look.title = tr("Your WhatsApp memories are safe %1").arg(Human::place(f.archiveRoot));

    if (f.totalItems < 1) {
        look.sentence =
            tr("Connect your iPhone to save its WhatsApp photos, videos, voice notes and documents here.");
    } else {
        // tr() takes one count per text, so the items and the chats each get their own call to
        // have the right plural. The finished chat phrase is then put in place of %1.
        look.sentence = tr("%Ln photos, videos and files from %1.", nullptr, static_cast<int>(f.totalItems))
                            .arg(tr("%Ln chats", nullptr, static_cast<int>(f.chatCount)));
        if (f.lastSaved) {
            // Dividing by 1000.0 rather than 1000 keeps the fraction: 1500 ms becomes 1.5 seconds.
            // The current time comes from the facts, like everything else used here.
            const std::string when = dunmere::date_format::relative(
                dunmere::timestampFromSeconds(f.lastSaved->toMSecsSinceEpoch() / 1000.0),
                dunmere::timestampFromSeconds(f.now.toMSecsSinceEpoch() / 1000.0));
            look.sentence += QLatin1Char(' ') + tr("Last saved %1.").arg(QString::fromStdString(when));
        }
    }

    // An archive without a known last save counts as stale. The limit is 604800 seconds, seven
    // days, or 604800000 ms; a save exactly that old is not yet stale, as the comparison is
    // strict.
    const bool stale = !f.lastSaved || f.lastSaved->msecsTo(f.now) > static_cast<qint64>(kStaleAfter * 1000);
    // Everything is checked only when there are chats, each of them is safe, and nothing in the report
    // warns of a save that did not finish or could not copy files.
    const bool allChecked = known >= 1 && safe == known && f.warnings.empty();
    // The order sets the priority. Problems ask for a repair even during a pause or after a recent
    // save. A pause with a recent save shows no card, which also keeps the free-up card from
    // appearing while paused. What remains, such as a stale or empty archive, unchecked chats or a
    // warning in the report, asks for a save.
    if (problems >= 1)
        look.card = RepairCard;
    else if (!stale && f.totalItems != 0 && f.pausing)
        look.card = NoCard;
    else if (!stale && f.totalItems != 0 && allChecked)
        look.card = FreeUpCard;
    else
        look.card = SaveCard;
    switch (look.card) {
    case RepairCard:
        look.cardSymbol = QStringLiteral("exclamationmark.triangle.fill");
        look.cardTitle = tr("Some saved files didn't pass the check");
        look.cardMessage =
            tr("Don't delete those chats from your iPhone yet. Save again from your iPhone to repair them.");
        look.cardButton = tr("Save again");
        break;
    case FreeUpCard:
        look.cardSymbol = QStringLiteral("sparkles");
        look.cardTitle = tr("Ready to free up space on your iPhone");
        look.cardMessage = tr(
            "Everything saved here is checked. Follow the steps to remove WhatsApp media from your iPhone.");
        look.cardButton = tr("Show me how");
        break;
    case SaveCard:
        look.cardSymbol = QStringLiteral("iphone.and.arrow.forward");
        look.cardTitle =
            f.totalItems != 0 ? tr("Save what's new on your iPhone") : tr("Save your WhatsApp media");
        look.cardMessage =
            tr("Plug in your iPhone and follow the steps. Only new photos and videos are added.");
        look.cardButton = tr("Start");
        break;
    // NoCard leaves the card's texts empty. RebuildIndexCard has already returned above and is
    // listed so that the switch names each card.
    case NoCard:
    case RebuildIndexCard:
        break;
    }

    // The tint follows the rows alone, not the pause or the warnings. The known != 0 test is
    // needed because with no rows safe == known holds as 0 == 0, which would show the colour for
    // all safe.
    if (problems >= 1)
        look.safetyTint = Theme::Colour::Coral;
    else if (known != 0 && safe == known)
        look.safetyTint = Theme::Colour::Leaf;
    else
        look.safetyTint = Theme::Colour::Marigold;
    // Problems come before the pause, so their count stays visible while clearing is on hold. In
    // the last case known fills %Ln and picks the plural, while safe fills %1: two safe chats of
    // three give "2 of 3".
    if (problems >= 1)
        look.safetyTitle = tr("%n chats need attention", nullptr, problems);
    else if (f.pausing)
        look.safetyTitle = tr("Don't delete any chats yet");
    else if (known == 0)
        // "0 of 0 chats are safe" would read as an answer; with nothing saved there is none yet.
        look.safetyTitle = tr("No chats saved yet");
    else
        look.safetyTitle = tr("%1 of %Ln chats are safe to delete", nullptr, known).arg(number(safe));
    // Here the pause comes first, unlike in the title. With one problem chat during a pause, the
    // title counts that chat and the detail asks the user to wait.
    if (f.pausing)
        look.safetyDetail = tr("Please wait until the notice at the top goes away.");
    else if (notInCopy >= 1)
        look.safetyDetail = tr("Some files weren't in the iPhone copy. Keep those chats on your iPhone.");
    else if (known == 0 && problems < 1)
        look.safetyDetail = tr("After your first save, this tells you which chats are safe to clear.");
    else
        look.safetyDetail = tr("Every saved file is checked against the original.");
    // fileName() keeps only the part after the last slash, so the line shows the folder's name and
    // not its whole path.
    look.placeTitle =
        tr("Saved in %1").arg(QFileInfo(ArchiveViewModel::standardized(f.archiveRoot)).fileName());
    look.showsStoredCopies = !f.pausing;
    return look;
}

HomePresenter::Facts HomePresenter::factsOf(const ArchiveViewModel& vm, bool pausing) {
    Facts facts;
    facts.totalItems = vm.archiveTotalItems();
    facts.chatCount = vm.chatCount();
    facts.lastSaved = vm.lastSaved();
    facts.now = vm.now();
    facts.pausing = pausing;
    // Without a report the rows and warnings stay empty, so known is 0 in present() and the
    // free-up card cannot be chosen. Rows of unknown kind are left out, so they neither raise the
    // total nor hold back an "all safe" result.
    if (const auto& report = vm.coverage()) {
        for (const auto& row : report->rows)
            if (row.kind != dunmere::ConversationKind::unknown)
                facts.chatRows.push_back(row);
        facts.warnings = report->warnings;
    }
    facts.archiveRoot = vm.archiveRoot();
    facts.indexNeedsRebuild = vm.indexNeedsRebuild();
    facts.rebuildingIndex = vm.isRebuildingIndex();
    return facts;
}

void HomePresenter::follow(ArchiveViewModel& vm) {
    // The list compiles only while these signals share one signature. A fact added to factsOf()
    // needs its change signal here, or the screen keeps the old value. The time has no signal in
    // the list, so the "last saved" text and the staleness are worked out again only when update()
    // next runs.
    for (auto signal : {&ArchiveViewModel::archiveTotalItemsChanged, &ArchiveViewModel::conversationsChanged,
                        &ArchiveViewModel::importRunsChanged, &ArchiveViewModel::coverageChanged,
                        &ArchiveViewModel::archiveRootChanged, &ArchiveViewModel::indexNeedsRebuildChanged,
                        &ArchiveViewModel::isRebuildingIndexChanged})
        connect(&vm, signal, this, &HomePresenter::update);
}

void HomePresenter::update() {
    // Without a model the default facts give the look of an empty archive, with the card that asks
    // for a first save.
    Look look = model() ? present(factsOf(*model(), pausesClearing())) : present({});
    // One change in the archive can raise several of the followed signals; comparing the looks
    // keeps repeats from reaching QML.
    if (look == m_look)
        return;
    m_look = std::move(look);
    emit lookChanged();
}

} // namespace brimvale
