/*
 * Checks the presenters that turn plain facts about an archive into the texts, symbols, colours
 * and cards its screens show. Small builders fill the facts, tables of cases pair them with the
 * expected look, and a loop names the failing case through SCOPED_TRACE. No view model or screen
 * is involved: a presenter gets its facts as arguments and returns the result. The home facts
 * carry a fixed current time and the fixture fixes the number format, so neither depends on the
 * machine's clock or locale settings.
 */
#include "archive/GalleryPresenter.h"
#include "archive/HomePresenter.h"
#include "archive/PastSavesPresenter.h"
#include "archive/SafeToDeletePresenter.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace brimvale::test {
namespace {

using dunmere::ConversationKind;
using dunmere::CoverageReport;
using Status = CoverageReport::Status;
using Colour = Theme::Colour;

CoverageReport::Row row(ConversationKind kind, Status status) {
    CoverageReport::Row r;
    r.conversationID = std::to_string(reinterpret_cast<std::uintptr_t>(&r));
    r.kind = kind;
    r.status = status;
    return r;
}

// The expected texts hold numbers such as 1,234, whose grouping follows the default QLocale.
// m_locale is initialised before the constructor body changes the default, so it holds the earlier
// one, and the destructor puts that back for tests that run later in the same process.
class PresenterTest : public ::testing::Test {
protected:
    PresenterTest() : m_locale(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~PresenterTest() override { QLocale::setDefault(m_locale); }

private:
    QLocale m_locale;
};

// The home presenter takes its current time from the facts, so an age such as exactly 7 days can
// be tested to the second.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000);

// An unset savedSecondsAgo leaves lastSaved unset, which means never saved. total and rows are
// independent, so a case can have files but no chats. In the root under /Volumes the next part
// names the drive, Photo Drive, and the last part the folder, WhatsApp Media.
HomePresenter::Facts home(int total, std::optional<double> savedSecondsAgo,
                          std::vector<CoverageReport::Row> rows, bool pausing = false,
                          std::vector<std::string> warnings = {}) {
    HomePresenter::Facts f;
    f.totalItems = total;
    // The size has to be read here, before rows is moved from below.
    f.chatCount = static_cast<int>(rows.size());
    if (savedSecondsAgo)
        f.lastSaved = kNow.addMSecs(-static_cast<qint64>(*savedSecondsAgo * 1000));
    f.now = kNow;
    f.pausing = pausing;
    f.chatRows = std::move(rows);
    f.warnings = std::move(warnings);
    f.archiveRoot = QStringLiteral("/Volumes/Photo Drive/WhatsApp Media");
    return f;
}

// Problems come first, even if a pausing notice is up or nothing was ever saved. The notice takes
// the free-up card away and leaves none. Freeing up space needs a recent save, at least one chat,
// every chat safe and no report warning; otherwise the card asks for a save. The age limit is 7 *
// 86,400 = 604,800 seconds: exactly that still counts as recent, one second more does not.
TEST_F(PresenterTest, HomeNextActionCard) {
    const auto safe = row(ConversationKind::person, Status::safe());
    const auto bad = row(ConversationKind::group, Status::problems(2));
    const auto unchecked = row(ConversationKind::person, Status::notVerified(3));
    const auto importErrors = row(ConversationKind::person, Status::importHadErrors(1));
    const auto unfinished = row(ConversationKind::person, Status::lastImportUnfinished());
    const std::vector<std::string> warning{"The last import failed; ..."};
    const struct {
        const char* name;
        HomePresenter::Facts facts;
        HomePresenter::Card card;
        const char* title;
    } cases[] = {
        {"empty archive", home(0, std::nullopt, {}), HomePresenter::SaveCard, "Save your WhatsApp media"},
        {"files but never saved", home(5, std::nullopt, {safe}), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"saved exactly 7 days ago", home(5, 604800, {safe}), HomePresenter::FreeUpCard,
         "Ready to free up space on your iPhone"},
        {"saved 7 days and a second ago", home(5, 604801, {safe}), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"problems win when stale", home(5, std::nullopt, {safe, bad}), HomePresenter::RepairCard,
         "Some saved files didn't pass the check"},
        {"problems win over a pausing notice", home(5, 60, {bad}, true), HomePresenter::RepairCard,
         "Some saved files didn't pass the check"},
        {"pausing notice", home(5, 60, {safe}, true), HomePresenter::NoCard, ""},
        // Only a wholly checked archive offers to free up space.
        {"a chat not checked yet", home(5, 60, {safe, unchecked}), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"a chat whose import had errors", home(5, 60, {safe, importErrors}), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"a chat whose last import did not finish", home(5, 60, {unfinished}), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"a report warning", home(5, 60, {safe}, false, warning), HomePresenter::SaveCard,
         "Save what's new on your iPhone"},
        {"no chats at all", home(5, 60, {}), HomePresenter::SaveCard, "Save what's new on your iPhone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = HomePresenter::present(c.facts);
        EXPECT_EQ(look.card, c.card);
        // As std::string the titles are compared by their characters, not as pointers, and a
        // failure prints readable text.
        EXPECT_EQ(look.cardTitle.toStdString(), c.title);
    }
}

// The safety title counts chats, not files: two chats with 4 bad files each give "2 chats need
// attention". Problems win over the pausing notice here too. One unchecked chat is enough to turn
// the tint from Leaf to Marigold.
TEST_F(PresenterTest, HomeTitleSentenceAndTiles) {
    const auto safe = row(ConversationKind::person, Status::safe());
    const auto unchecked = row(ConversationKind::person, Status::notVerified(1));
    const auto bad = row(ConversationKind::person, Status::problems(4));
    const struct {
        const char* name;
        HomePresenter::Facts facts;
        const char* title;
        Colour tint;
        const char* safetyTitle;
    } cases[] = {
        // "0 of 0 chats are safe" would read as an answer.
        {"empty", home(0, std::nullopt, {}), "Nothing saved yet", Colour::Marigold, "No chats saved yet"},
        {"one chat", home(3, 60, {safe}),
         "Your WhatsApp memories are safe on the drive \u201CPhoto Drive\u201D", Colour::Leaf,
         "1 of 1 chat is safe to delete"},
        {"all safe", home(1234, 60, {safe, safe}),
         "Your WhatsApp memories are safe on the drive \u201CPhoto Drive\u201D", Colour::Leaf,
         "2 of 2 chats are safe to delete"},
        {"one unchecked", home(3, 60, {safe, unchecked}),
         "Your WhatsApp memories are safe on the drive \u201CPhoto Drive\u201D", Colour::Marigold,
         "1 of 2 chats are safe to delete"},
        {"problems", home(3, 60, {bad, bad, safe}, true), "Your WhatsApp memories", Colour::Coral,
         "2 chats need attention"},
        {"one problem", home(3, 60, {bad, safe}, true), "Your WhatsApp memories", Colour::Coral,
         "1 chat needs attention"},
        {"pausing", home(3, 60, {safe}, true), "Your WhatsApp memories", Colour::Leaf,
         "Don't delete any chats yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = HomePresenter::present(c.facts);
        EXPECT_EQ(look.title.toStdString(), c.title);
        EXPECT_EQ(look.safetyTint, c.tint);
        EXPECT_EQ(look.safetyTitle.toStdString(), c.safetyTitle);
        EXPECT_EQ(look.showsStoredCopies, !c.facts.pausing);
        EXPECT_EQ(look.placeTitle, QStringLiteral("Saved in WhatsApp Media"));
    }
    EXPECT_EQ(
        HomePresenter::present(home(0, std::nullopt, {})).sentence,
        QStringLiteral(
            "Connect your iPhone to save its WhatsApp photos, videos, voice notes and documents here."));
    // Items and chats choose singular or plural separately, as 1 item from 2 chats shows. The
    // last-saved sentence is added only when a time is known; 86,400 seconds before kNow reads as
    // yesterday.
    EXPECT_EQ(HomePresenter::present(home(1234, std::nullopt, {safe})).sentence,
              QStringLiteral("1,234 photos, videos and files from 1 chat."));
    EXPECT_EQ(HomePresenter::present(home(1, std::nullopt, {safe, safe})).sentence,
              QStringLiteral("1 photo, video or file from 2 chats."));
    EXPECT_EQ(HomePresenter::present(home(5, 86400, {safe})).sentence,
              QStringLiteral("5 photos, videos and files from 1 chat. Last saved yesterday."));
    EXPECT_EQ(HomePresenter::present(home(5, 60, {safe}, true)).safetyDetail,
              QStringLiteral("Please wait until the notice at the top goes away."));
}

// coverage is optional and must be filled before its rows can be set. An empty row list therefore
// still means that a report exists, unlike a default Facts, which has none.
SafeToDeletePresenter::Facts safeFacts(std::vector<CoverageReport::Row> rows, bool pausing = false) {
    SafeToDeletePresenter::Facts f;
    f.coverage.emplace();
    f.coverage->rows = std::move(rows);
    f.pausing = pausing;
    f.archiveExists = true;
    return f;
}

// Chats of unknown kind are left out of both numbers: three safe chats and one unknown give "3 of
// 3", and an unknown one alone gives no card. A paused chat stays in the total but is not among
// the safe, hence "1 of 2".
TEST_F(PresenterTest, SafeToDeleteSummary) {
    const auto safe = row(ConversationKind::person, Status::safe());
    const auto unknown = row(ConversationKind::unknown, Status::safe());
    const auto unchecked = row(ConversationKind::group, Status::notVerified(2));
    const auto paused = row(ConversationKind::group, Status::paused());
    using P = SafeToDeletePresenter;
    const struct {
        const char* name;
        P::Facts facts;
        P::Card card;
        const char* count;
        Colour tint;
    } cases[] = {
        {"only pseudo-chats", safeFacts({unknown}), P::NoCard, "", Colour::Ink},
        {"all safe", safeFacts({safe, safe, safe, unknown}), P::CountCard, "3 of 3", Colour::Leaf},
        {"one unchecked", safeFacts({safe, safe, unchecked}), P::CountCard, "2 of 3", Colour::Ink},
        {"paused is not safe", safeFacts({safe, paused}), P::CountCard, "1 of 2", Colour::Ink},
        {"pausing notice", safeFacts({safe}, true), P::HoldCard, "", Colour::Ink},
        {"no report", P::Facts{}, P::NoCard, "", Colour::Ink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = P::present(c.facts);
        EXPECT_EQ(look.card, c.card);
        EXPECT_EQ(look.countText.toStdString(), c.count);
        // The tint is checked for the count card alone; Ink in the other rows only fills the
        // column.
        if (look.card == P::CountCard) {
            EXPECT_EQ(look.countTint, c.tint);
        }
    }
    // The table still lists the pseudo-chats that the count ignores, so it can show without a
    // card.
    EXPECT_TRUE(P::present(safeFacts({unknown})).showsTable);
    EXPECT_FALSE(P::present(safeFacts({})).showsTable);
    EXPECT_FALSE(P::present({}).canCheck) << "no archive: Check now is off";
}

TEST_F(PresenterTest, SafeToDeleteCheckControlsAndLastCheck) {
    using P = SafeToDeletePresenter;
    auto facts = safeFacts({});
    facts.verifying = true;
    auto look = P::present(facts);
    EXPECT_TRUE(look.showsStop);
    EXPECT_FALSE(look.showsProgress) << "no progress value yet: only Stop checking";
    // 99.9 percent is cut to 99 and not rounded up, so a check with files left does not read as
    // 100%.
    facts.progress = 0.999;
    look = P::present(facts);
    EXPECT_EQ(look.progressText, QStringLiteral("Checking\u2026 99%"));
    EXPECT_FALSE(look.canCheck);

    // The base for the cases below. Each lambda changes its own copy, so a case states only what
    // differs and the first one keeps all 1,200 files fine.
    dunmere::ArchiveVerifier::Result result;
    result.checked = 1200;
    result.ok = 1200;
    const struct {
        const char* name;
        dunmere::ArchiveVerifier::Result result;
        const char* text;
        Colour tint;
    } cases[] = {
        {"all fine", result, "Last check: all 1,200 files are fine.", Colour::Muted},
        {"stopped",
         [&] {
             // The text takes its 40 from checked; ok still says 1,200 in this copy.
             auto r = result;
             r.cancelled = true;
             r.checked = 40;
             return r;
         }(),
         "Last check: stopped after 40 files. Check again to finish.", Colour::Muted},
        {"problems",
         [&] {
             // Both kinds of problem are added up, 2 + 1 = 3. This run is marked cancelled as
             // well, so the case also fixes the order: problems are reported rather than the early
             // stop.
             auto r = result;
             r.missing = 2;
             r.hashMismatch = 1;
             r.cancelled = true;
             return r;
         }(),
         "Last check: 3 files have problems.", Colour::Coral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = safeFacts({});
        f.lastResult = c.result;
        const auto l = P::present(f);
        EXPECT_EQ(l.lastCheckText.toStdString(), c.text);
        EXPECT_EQ(l.lastCheckTint, c.tint);
        EXPECT_TRUE(l.canCheck);
    }
}

TEST_F(PresenterTest, SafeToDeleteStatusCells) {
    using P = SafeToDeletePresenter;
    // Only the texts for problems and missing files carry their count; the 5 unchecked files and
    // the 2 import errors stay out of the cell. The symbol only splits safe from the rest, so it
    // takes Coral against Marigold to tell a problem from the other states.
    const struct {
        Status status;
        const char* text;
        const char* symbol;
        Colour colour;
    } cases[] = {
        {Status::notVerified(5), "Not checked yet", "exclamationmark.circle.fill", Colour::Marigold},
        {Status::problems(3), "3 files need attention", "exclamationmark.circle.fill", Colour::Coral},
        {Status::missingFromCopy(2), "2 files not in the iPhone copy", "exclamationmark.circle.fill",
         Colour::Marigold},
        {Status::importHadErrors(2), "Save again first", "exclamationmark.circle.fill", Colour::Marigold},
        {Status::lastImportUnfinished(), "Save again first", "exclamationmark.circle.fill", Colour::Marigold},
        {Status::safe(), "Safe to delete", "checkmark.circle.fill", Colour::Leaf},
        {Status::paused(), "Please wait", "exclamationmark.circle.fill", Colour::Marigold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(P::statusText(c.status).toStdString(), c.text);
        EXPECT_EQ(P::statusSymbol(c.status).toStdString(), c.symbol);
        EXPECT_EQ(P::statusColour(c.status), c.colour);
    }
}

TEST_F(PresenterTest, PastSavesCards) {
    using dunmere::RunStatus;
    const auto run = [](RunStatus status, std::int64_t imported, std::int64_t duplicates, std::int64_t errors,
                        std::string note = {}) {
        dunmere::ImportRunSummary r;
        r.status = status;
        r.newlyImported = imported;
        r.duplicatesSkipped = duplicates;
        r.errorCount = errors;
        r.completenessNote = std::move(note);
        return r;
    };
    // A running status cannot tell a live run from one that broke off, so its text names both.
    // Errors add a second sentence after the counts, and a failed run ends with its
    // completenessNote.
    const struct {
        dunmere::ImportRunSummary run;
        const char* symbol;
        Colour colour;
        const char* text;
    } cases[] = {
        {run(RunStatus::completed, 1200, 30, 0), "checkmark.circle.fill", Colour::Leaf,
         "1,200 new items saved, 30 already saved."},
        {run(RunStatus::completedWithErrors, 5, 0, 3), "exclamationmark.circle.fill", Colour::Coral,
         "5 new items saved, 0 already saved. 3 files couldn't be saved."},
        {run(RunStatus::cancelled, 1500, 0, 0), "pause.circle.fill", Colour::Marigold,
         "Paused after 1,500 items. The next save continues from there."},
        {run(RunStatus::running, 0, 0, 0), "clock.fill", Colour::Marigold,
         "In progress, or stopped unexpectedly."},
        {run(RunStatus::failed, 0, 0, 0), "exclamationmark.circle.fill", Colour::Coral, "Didn't finish: "},
        {run(RunStatus::failed, 0, 0, 0, "The drive is full."), "exclamationmark.circle.fill", Colour::Coral,
         "Didn't finish: The drive is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PastSavesPresenter::symbol(c.run.status).toStdString(), c.symbol);
        EXPECT_EQ(PastSavesPresenter::colour(c.run.status), c.colour);
        EXPECT_EQ(PastSavesPresenter::describe(c.run).toStdString(), c.text);
    }
}

TEST_F(PresenterTest, GalleryFilterAndEmptyStates) {
    const auto chat = [](std::string name, std::optional<std::string> phone) {
        dunmere::ConversationRecord r;
        // The id is copied from name before name is moved into displayName; in the other order the
        // id could come out empty.
        r.id = name;
        r.kind = ConversationKind::person;
        r.displayName = std::move(name);
        r.phoneNumber = std::move(phone);
        return r;
    };
    // Jonas has no number, so digit queries also meet a missing one.
    const std::vector<dunmere::ConversationRecord> chats{
        chat("Anna Berg", "4915112345678"), chat("Jonas", std::nullopt), chat("Ünal", "+90 532")};
    // Matching ignores case, for Ü too, and finds the query anywhere in the name or in the number
    // as stored. 12345 is inside 4915112345678, but +49151 is not, as that number has no plus, nor
    // is 4915 112, as blanks are trimmed only at the ends. +90 532 matches because Ünal's number
    // is stored just so.
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Anna Berg", "Jonas", "Ünal"}},
        {"   \t", {"Anna Berg", "Jonas", "Ünal"}},
        {"ANNA", {"Anna Berg"}},
        {"  berg ", {"Anna Berg"}},
        {"ünal", {"Ünal"}},
        {"12345", {"Anna Berg"}},
        {"+49151", {}},
        {"4915 112", {}},
        {"+90 532", {"Ünal"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> names;
        // fromUtf8 decodes the Ü in the query. The vectors are compared in order, so the filter
        // must also keep the order of its input.
        for (const auto& r : GalleryPresenter::filter(chats, QString::fromUtf8(c.query)))
            names.push_back(r.displayName);
        EXPECT_EQ(names, c.names);
    }
    using E = GalleryPresenter::EmptyState;
    // A single blank counts as a search here, although filter() trims it away and lists everyone.
    EXPECT_EQ(GalleryPresenter::emptyState(QStringLiteral(" "), ConversationKind::person),
              (E{QStringLiteral("No matches"), QStringLiteral("person.2"),
                 QStringLiteral("Try a different name or number.")}));
    EXPECT_EQ(GalleryPresenter::emptyState(QString(), ConversationKind::group),
              (E{QStringLiteral("No groups yet"), QStringLiteral("person.3"),
                 QStringLiteral("Save from your iPhone to see chats here.")}));
    EXPECT_EQ(GalleryPresenter::emptyState(QString(), ConversationKind::person).title,
              QStringLiteral("No people yet"));
    // Blanks go at both ends, even the em space U+2003, but trimming stops at a line break.
    // QString::trimmed() would drop the newline as well.
    EXPECT_EQ(GalleryPresenter::trimmed(QStringLiteral("\u2003a\n ")), QStringLiteral("a\n"));
}

} // namespace
} // namespace brimvale::test
