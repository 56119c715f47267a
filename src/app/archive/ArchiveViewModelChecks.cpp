// ArchiveViewModel: the archive check, the safe-to-delete report, the home figures and stored iPhone
// copies, exports, folder choices, the file manager and the totals event.
#include "archive/ArchiveLists.h"
#include "archive/ArchiveViewModel.h"
#include "archive/ArchiveViewModelParts.h"
#include "core/archive/Diagnostics.h"
#include "core/model/Error.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/SafePath.h"
#include "core/platform/Uuid.h"
#include "platform/AppInfo.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <filesystem>
#include <system_error>

namespace brimvale {

using archive_detail::postToMain;
using archive_detail::toTimestamp;

namespace fs = std::filesystem;
using dunmere::ArchiveIndexStore;
using dunmere::ArchiveVerifier;

namespace {

// Runs the slow archive work off the main thread and brings its results back to the view model.
// Members are copied into locals first, the background part opens its own index from the root
// path, and the reply touches the model only after a QPointer shows that it still exists. Late
// answers are dropped by comparing generations or, for the check, the stop source. In each
// background read, readStarted must be matched by readFinished. CheckError carries a translated
// message, so failures found here take the same reportError path as exceptions from the index.
class CheckError : public dunmere::Error {
public:
    using Error::Error;
};

// The file of an item below the archive root; none when its stored path could leave the root.
std::optional<QString> itemFile(const QString& archiveRoot, const dunmere::ArchivedMediaItem& item) {
    // The path comes from the index, so it is tested before it is joined to the root. Callers
    // treat an empty result as nothing to open.
    if (!dunmere::platform::isSafeRelativePath(item.archiveRelPath))
        return std::nullopt;
    return QString::fromStdString(item.fileURL(archiveRoot.toStdString()).string());
}

} // namespace

// The check.

void ArchiveViewModel::verifyArchive(bool all) {
    // One check at a time: a call made while another runs is ignored, not queued.
    if (!m_archiveExists || m_isVerifying)
        return;
    // The state is set before the work is handed over. A runner that works in place reaches
    // finishCheck before run returns, and setting these later would mark a finished check as
    // running.
    m_isVerifying = true;
    m_verifyProgress = 0.0;
    m_checkHold = m_services.busy.hold(BusyRegistry::Work::archiveCheck);
    // Monotonic time, so a change of the system clock during the check cannot distort the duration
    // that is reported.
    m_checkStarted = m_services.clock.monotonicSeconds();
    emit isVerifyingChanged();
    emit verifyProgressChanged();

    // The stop source does two jobs: its token lets stopVerifying end the work, and its address
    // identifies this check. Callbacks compare it with m_verifyStop, so one that belongs to an
    // ended or replaced check changes nothing. The shared pointer keeps it alive for the worker
    // after the model lets go of it.
    auto stop = std::make_shared<std::stop_source>();
    m_verifyStop = stop;
    const QString root = m_archiveRoot;
    const dunmere::Timestamp now = toTimestamp(m_services.clock.now());
    QPointer<ArchiveViewModel> self(this);
    m_services.runner.run([=] {
        std::optional<ArchiveVerifier::Result> result;
        std::exception_ptr error;
        try {
            // A vanished index is an error for the check, never a pass over no files.
            std::unique_ptr<ArchiveIndexStore> index = ArchiveIndexStore::openExisting(root.toStdString());
            if (!index)
                throw CheckError(
                    tr("The archive's index could not be found, so no file was checked. Choose the "
                       "archive folder again, or save from your iPhone.")
                        .toStdString());
            ArchiveVerifier verifier(root.toStdString(), *index);
            const auto progress = [self, stop](std::int64_t done, std::int64_t total) {
                // Having no files to check counts as complete, which also avoids a division by
                // zero. With 250 of 1000 files done the fraction is 0.25.
                const double fraction =
                    total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
                postToMain([self, stop, fraction] {
                    if (self && self->m_verifyStop == stop && self->m_isVerifying) {
                        self->m_verifyProgress = fraction;
                        emit self->verifyProgressChanged();
                    }
                });
            };
            result = verifier.verify(all ? ArchiveVerifier::Scope::all() : ArchiveVerifier::Scope::due(), now,
                                     progress, stop->get_token());
            // The counts stand; that they were not kept is said as well.
            if (result->notStored)
                error = std::make_exception_ptr(
                    CheckError(tr("The check finished, but its results could not be stored in the archive's "
                                  "index: %1")
                                   .arg(QString::fromStdString(*result->notStored))
                                   .toStdString()));
        } catch (...) {
            // The failure travels to the main thread as a value. If verify threw, result is still
            // empty; both are set only when the counts exist but could not be stored.
            error = std::current_exception();
        }
        // The result is applied first, then any error is shown, and finishCheck comes last because
        // it clears m_verifyStop. Progress still waiting in the queue no longer matches after that
        // and is dropped.
        postToMain([self, stop, all, result, error] {
            if (!self || self->m_verifyStop != stop)
                return;
            if (result) {
                self->m_lastVerifyResult = result;
                emit self->lastVerifyResultChanged();
                const double seconds = self->m_services.clock.monotonicSeconds() - self->m_checkStarted;
                self->m_services.usage.track(
                    "check_ended", {{"scope", all ? UsageValue::word("all") : UsageValue::word("due")},
                                    {"seconds", UsageValue::seconds(seconds)},
                                    {"checked", UsageValue::count(result->checked)},
                                    {"failed", UsageValue::count(result->failed())},
                                    {"stopped", UsageValue::flag(result->cancelled)}});
            }
            if (error)
                self->reportError(error);
            self->finishCheck();
        });
    });
}

// Only asks for the stop. The check stays marked as running until the worker returns and its reply
// reaches finishCheck. Without a running check this does nothing.
void ArchiveViewModel::stopVerifying() {
    if (m_verifyStop)
        m_verifyStop->request_stop();
}

// Undoes what verifyArchive set up, after success, failure and stop alike. The members are reset
// before the signals go out, so a handler already sees the idle state. The report and the grid are
// then read again, because both may show what the check has just changed in the index.
void ArchiveViewModel::finishCheck() {
    m_isVerifying = false;
    m_verifyProgress.reset();
    m_verifyStop.reset();
    m_checkHold.reset();
    emit isVerifyingChanged();
    emit verifyProgressChanged();
    refreshCoverage();
    refreshMediaItems();
}

// An empty map means that no check has given a result yet. Readers find the values by key text, so
// renaming a key here breaks them without a compile error.
QVariantMap ArchiveViewModel::lastVerifyResultMap() const {
    if (!m_lastVerifyResult)
        return {};
    const auto& r = *m_lastVerifyResult;
    return {{QStringLiteral("checked"), qint64(r.checked)},
            {QStringLiteral("ok"), qint64(r.ok)},
            {QStringLiteral("missing"), qint64(r.missing)},
            {QStringLiteral("sizeMismatch"), qint64(r.sizeMismatch)},
            {QStringLiteral("hashMismatch"), qint64(r.hashMismatch)},
            {QStringLiteral("skippedRecent"), qint64(r.skippedRecent)},
            {QStringLiteral("failed"), qint64(r.failed())},
            {QStringLiteral("cancelled"), r.cancelled}};
}

// The report and the home figures.

void ArchiveViewModel::refreshCoverage() {
    // Without an open index there is nothing to report on, and an earlier report must not stay on
    // show.
    if (!m_indexStore) {
        setCoverage(std::nullopt);
        return;
    }
    // What the worker needs is copied here, since the members can change while the read runs. The
    // generation records which load the report belongs to.
    const quint64 loadGeneration = m_loadGeneration;
    const bool paused = clearingPaused();
    const dunmere::Timestamp now = toTimestamp(m_services.clock.now());
    const QString root = m_archiveRoot;
    const auto chatSummaries = m_chatSummaries;
    QPointer<ArchiveViewModel> self(this);
    readStarted();
    runInBackground([=]() -> std::function<void()> {
        // The shared pointer lets the background part fill in the report and the reply move it
        // out, while the reply itself stays copyable, as std::function requires.
        auto report = std::make_shared<std::optional<dunmere::CoverageReport>>();
        std::exception_ptr error;
        try {
            std::unique_ptr<ArchiveIndexStore> index = ArchiveIndexStore::openExisting(root.toStdString());
            const auto summaries = index ? chatSummaries->summaries(root.toStdString()) : std::nullopt;
            // A missing index or missing summaries is an error, not an empty report. On an error
            // setCoverage is not called, so the last report stays.
            if (!index || !summaries)
                throw CheckError(tr("The archive's index could not be found.").toStdString());
            *report = dunmere::CoverageReport::build(*index, ArchiveIndexStore::coverageCountsOf(*summaries),
                                                     paused, now);
        } catch (...) {
            error = std::current_exception();
        }
        return [=] {
            if (!self)
                return;
            // This comes before the generation test, so that a stale answer still ends the read it
            // started.
            self->readFinished();
            if (loadGeneration != self->m_loadGeneration)
                return;
            if (error)
                self->reportError(error);
            else
                self->setCoverage(std::move(*report));
        };
    });
}

void ArchiveViewModel::refreshHome() {
    if (!m_indexStore) {
        setRecentPhotos({});
        return;
    }
    const quint64 loadGeneration = m_loadGeneration;
    // A second counter beside the load generation, because several refreshes can overlap for the
    // same archive, for example after a deletion. If refreshes 4 and 5 overlap, the answer of 4
    // finds 5 here and returns without touching the lists.
    const quint64 homeGeneration = ++m_homeGeneration;
    const QString root = m_archiveRoot;
    const QString backupRoot = m_backupRoot;
    QPointer<ArchiveViewModel> self(this);
    readStarted();
    runInBackground([=]() -> std::function<void()> {
        auto photos = std::make_shared<std::vector<dunmere::ArchivedMediaItem>>();
        int total = 0;
        try {
            if (auto index = ArchiveIndexStore::openExisting(root.toStdString())) {
                // The photos and the count fail separately: if the photo read throws, the count is
                // still tried. Errors are not reported here; the figures fall back to an empty
                // list and 0.
                try {
                    ArchiveIndexStore::MediaFilter filter;
                    filter.mediaTypes = std::set{dunmere::MediaType::photo};
                    *photos = index->fetchMediaItems(filter, kRecentPhotos, 0);
                } catch (...) {
                    photos->clear();
                }
                try {
                    total = static_cast<int>(index->countMediaItems({}));
                } catch (...) {
                    total = 0;
                }
            }
        } catch (...) {
        }
        // The copies folder is scanned whether or not the index could be opened. Adding up folder
        // sizes can take long, so it belongs in the background part and not in the reply.
        auto copies = std::make_shared<std::vector<StoredCopy>>(scanStoredCopies(backupRoot));
        return [=] {
            if (!self)
                return;
            self->readFinished();
            if (loadGeneration != self->m_loadGeneration || homeGeneration != self->m_homeGeneration)
                return;
            self->setRecentPhotos(std::move(*photos));
            self->setArchiveTotalItems(total);
            self->setStoredCopies(std::move(*copies));
        };
    });
}

// A missing or unreadable folder sets the error code and gives an empty list. A folder counts as a
// copy only when Manifest.plist lies directly inside it. Names with the deleting prefix are what
// an unfinished removeCopyFolder leaves behind, so they are passed over.
std::vector<StoredCopy> ArchiveViewModel::scanStoredCopies(const QString& backupRoot) {
    std::vector<StoredCopy> copies;
    std::error_code ec;
    fs::directory_iterator it(backupRoot.toStdString(), ec);
    if (ec)
        return copies;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kDeletingPrefix))
            continue;
        std::error_code statError;
        if (!entry.is_directory(statError) ||
            !fs::is_regular_file(entry.path() / "Manifest.plist", statError))
            continue;
        copies.push_back(
            {QString::fromStdString(entry.path().string()), dunmere::DiskSpace::directorySize(entry.path())});
    }
    return copies;
}

void ArchiveViewModel::removeCopyFolder(const fs::path& folder) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target has vanished still counts
    // as present. An entry that is already gone is treated as deleted, without an error.
    if (!fs::exists(fs::symlink_status(folder, ec)))
        return;
    // First out of the list for good, then away: a removal that stops half way leaves only a hidden
    // folder that is never offered as a copy again.
    const fs::path hidden =
        folder.parent_path() / (std::string(kDeletingPrefix) + folder.filename().string() + "-" +
                                dunmere::platform::makeUUID().substr(0, 8));
    // The new name has the same parent, so the rename copies no data. For a folder A and an id
    // starting with 1b2c3d4e, the name is the prefix followed by A-1b2c3d4e; the id part keeps it
    // apart from the remains of an earlier try. If the rename fails, the removal is skipped and
    // the folder keeps its name. Either way ec holds the step that failed.
    fs::rename(folder, hidden, ec);
    if (!ec)
        fs::remove_all(hidden, ec);
    if (ec)
        throw fs::filesystem_error(tr("The iPhone copy could not be deleted completely").toStdString(),
                                   folder, ec);
}

void ArchiveViewModel::deleteStoredCopy(const QString& url) {
    const Panels::AlertRequest alert{
        tr("Delete this iPhone copy?"),
        tr("Your saved photos and videos are not affected. The next save from your iPhone will take longer."),
        tr("Delete"), tr("Cancel")};
    QPointer<ArchiveViewModel> self(this);
    m_services.panels.confirm(alert, [self, url](bool confirmed) {
        if (!self || !confirmed)
            return;
        // The size is taken from the list now, because it cannot be measured once the folder is
        // gone. It is used only for the usage event and stays 0 when no listed copy has this url.
        qint64 bytes = 0;
        for (const auto& copy : self->storedCopies())
            if (copy.url == url)
                bytes = copy.bytes;
        // Only a folder directly inside the copies folder is ever removed.
        const fs::path folder = fs::path(standardized(url).toStdString());
        const fs::path parent = fs::path(standardized(self->m_backupRoot).toStdString());
        const std::string name = folder.filename().string();
        // With /copies as the copies folder, /copies/A passes. /copies/A/B is refused because its
        // parent is /copies/A, and /copies itself because its parent is the root. A refusal
        // deletes nothing and only reads the list again.
        if (folder.parent_path() != parent || name.empty() || name.starts_with(kDeletingPrefix)) {
            self->refreshHome();
            return;
        }
        self->readStarted();
        self->runInBackground([=]() -> std::function<void()> {
            std::exception_ptr error;
            try {
                removeCopyFolder(folder);
            } catch (...) {
                error = std::current_exception();
            }
            return [=] {
                if (!self)
                    return;
                self->readFinished();
                if (error)
                    self->reportError(error);
                else
                    self->m_services.usage.track(
                        "temporary_copy_deleted",
                        {{"mb", UsageValue::mb(bytes)}, {"place", UsageValue::word("app")}});
                // The list is read again after a failure too, since the folder may already have
                // been renamed or partly removed.
                self->refreshHome();
            };
        });
    });
}

void ArchiveViewModel::noteSpaceGuideShown() {
    m_services.usage.used("space_guide");
}

// Exports.

void ArchiveViewModel::exportCoverageCSV() {
    // Tested here so that no panel opens without a report, and again in the callback, because the
    // report can be cleared while the panel is open. The list written is the one held when the
    // path arrives.
    if (!m_coverage)
        return;
    QPointer<ArchiveViewModel> self(this);
    m_services.panels.chooseSaveFile(
        {QString::fromLatin1(dunmere::CoverageReport::kFileName.data()), tr("Comma-separated text"),
         QStringLiteral("csv"), QString()},
        [self](std::optional<QString> path) {
            if (!self || !path || !self->m_coverage)
                return;
            self->m_services.usage.used("export_safe_list");
            const std::string csv = self->m_coverage->csv();
            // QSaveFile writes to a temporary file and replaces the target only at commit, so a
            // failed write leaves an existing file of that name as it was. The chain stops at its
            // first failure, so a short write never reaches commit.
            QSaveFile file(*path);
            const bool written = file.open(QIODevice::WriteOnly) &&
                                 file.write(csv.data(), qint64(csv.size())) == qint64(csv.size()) &&
                                 file.commit();
            if (!written)
                self->reportError(CheckError(tr("Could not save \u201C%1\u201D: %2")
                                                 .arg(QFileInfo(*path).fileName(), file.errorString())
                                                 .toStdString()));
        });
}

void ArchiveViewModel::exportDiagnostics() {
    QPointer<ArchiveViewModel> self(this);
    m_services.panels.chooseSaveFile(
        {QString::fromLatin1(dunmere::Diagnostics::kFileName.data()), tr("JSON"), QStringLiteral("json"),
         tr("Contains counts and error types only: no names, phone numbers or file names. You can open it to "
            "check before sending.")},
        [self](std::optional<QString> path) {
            if (!self || !path)
                return;
            const QString shortVersion = AppInfo::current().shortVersion;
            // An empty version string is written as dev, so the diagnostics do not carry a blank
            // version.
            const std::string version = shortVersion.isEmpty() ? "dev" : shortVersion.toStdString();
            self->m_services.usage.used("export_diagnostics");
            // The root and the time are taken once the path is chosen, so they describe the
            // archive in use then, not the one in use when the panel opened.
            const QString root = self->m_archiveRoot;
            const dunmere::Timestamp now = toTimestamp(self->m_services.clock.now());
            const QString destination = *path;
            self->readStarted();
            self->runInBackground([=]() -> std::function<void()> {
                std::exception_ptr error;
                try {
                    dunmere::Diagnostics::write(dunmere::Diagnostics::build(root.toStdString(), version, now),
                                                destination.toStdString());
                } catch (...) {
                    error = std::current_exception();
                }
                return [=] {
                    if (!self)
                        return;
                    self->readFinished();
                    // The file is shown only after a successful write; otherwise there may be
                    // nothing at the destination to reveal.
                    if (error)
                        self->reportError(error);
                    else
                        self->m_services.workspace.reveal(destination);
                };
            });
        });
}

// Folder choices and the file manager.

void ArchiveViewModel::chooseArchiveFolder() {
    QPointer<ArchiveViewModel> self(this);
    m_services.panels.chooseFolder({tr("Select Archive Folder"), QString(), m_archiveRoot},
                                   [self](std::optional<QString> folder) {
                                       // Cancelling gives no folder, so neither the root nor the
                                       // usage count changes.
                                       if (!self || !folder)
                                           return;
                                       self->setArchiveRoot(*folder);
                                       self->m_services.usage.used("change_media_folder");
                                   });
}

void ArchiveViewModel::chooseBackupFolder() {
    QPointer<ArchiveViewModel> self(this);
    m_services.panels.chooseFolder(
        {tr("Use for iPhone Backups"),
         tr("Full iPhone backups can be large (often 50-250 GB). An external drive works."), m_backupRoot},
        [self](std::optional<QString> folder) {
            if (!self)
                return;
            if (folder) {
                self->setBackupRoot(*folder);
                self->m_services.usage.used("change_copy_folder");
            }
            // Sent on cancel as well, because it reports that the choice has ended, not that a
            // folder was picked. It follows setBackupRoot, so a listener already finds the new
            // folder in place.
            emit self->backupFolderChoiceEnded();
        });
}

void ArchiveViewModel::openArchiveInFinder() {
    m_services.usage.used("open_folder");
    // If the archive folder does not exist, its parent is opened instead: for /Photos/Archive that
    // is /Photos.
    if (QFileInfo::exists(m_archiveRoot))
        m_services.workspace.open(m_archiveRoot);
    else
        m_services.workspace.open(QFileInfo(standardized(m_archiveRoot)).path());
}

void ArchiveViewModel::revealInFinder(const dunmere::ArchivedMediaItem& item) {
    m_services.usage.used("show_in_finder");
    if (auto file = itemFile(m_archiveRoot, item))
        m_services.workspace.reveal(*file);
}

void ArchiveViewModel::openFile(const dunmere::ArchivedMediaItem& item) {
    m_services.usage.used("open_file");
    if (auto file = itemFile(m_archiveRoot, item))
        m_services.workspace.open(*file);
}

// The loaded grid is searched first, then the selected item, which setSelectedItem accepts from
// any source and so may not be in the grid. An id found in neither does nothing. openItemID
// follows the same order.
void ArchiveViewModel::revealItemID(qint64 itemID) {
    if (const auto* item = loadedItem(itemID))
        revealInFinder(*item);
    else if (m_selectedItem && m_selectedItem->id == itemID)
        revealInFinder(*m_selectedItem);
}

void ArchiveViewModel::openItemID(qint64 itemID) {
    if (const auto* item = loadedItem(itemID))
        openFile(*item);
    else if (m_selectedItem && m_selectedItem->id == itemID)
        openFile(*m_selectedItem);
}

// The totals event: what the archive holds, in rounded figures. The reporter itself records nothing
// unless the user agreed to share usage.
void ArchiveViewModel::trackTotals() {
    if (!m_indexStore)
        return;
    // Unlike the reads above, this one uses the model's own open store on the calling thread. If
    // it fails no event is sent, since zeros would look like an empty archive.
    ArchiveIndexStore::Totals totals;
    try {
        totals = m_indexStore->totals();
    } catch (...) {
        return;
    }
    long long safe = 0;
    long long problems = 0;
    if (m_coverage) {
        // Rows of unknown conversations are left out, and a status that is neither safe nor
        // problems adds to neither figure. Without a report both stay 0.
        for (const auto& row : m_coverage->rows) {
            if (row.kind == dunmere::ConversationKind::unknown)
                continue;
            if (row.status.kind() == dunmere::CoverageReport::Status::Kind::safe)
                ++safe;
            else if (row.status.kind() == dunmere::CoverageReport::Status::Kind::problems)
                ++problems;
        }
    }
    long long years = 0;
    if (totals.oldest && totals.newest) {
        const auto toLocal = [](dunmere::Timestamp t) {
            return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(dunmere::secondsSince1970(t) * 1000));
        };
        const QDateTime oldest = toLocal(*totals.oldest);
        const QDateTime newest = toLocal(*totals.newest);
        // Counts whole years only. From 15 June 2019 to 10 March 2024 the year numbers differ by
        // 5, but five years before the newest date is 10 March 2019, which is earlier than the
        // oldest, so the result is 4.
        years = newest.date().year() - oldest.date().year();
        if (years > 0 && newest.addYears(-static_cast<int>(years)) < oldest)
            --years;
        years = std::max(0LL, years);
    }
    UsageFields fields{
        {"people", UsageValue::count(static_cast<long long>(peopleConversations().size()))},
        {"groups", UsageValue::count(static_cast<long long>(groupConversations().size()))},
        {"safe_chats", UsageValue::count(safe)},
        {"problem_chats", UsageValue::count(problems)},
        {"years", UsageValue::count(years)},
    };
    // Each type gets both fields even when the archive holds none of it, so a missing type is sent
    // as 0. The field names are built from the raw type names, so changing a raw name also changes
    // the event.
    for (dunmere::MediaType type : dunmere::media_type::allCases) {
        const std::string name(dunmere::toRaw(type));
        const auto files = totals.files.find(type);
        const auto bytes = totals.bytes.find(type);
        fields[name + "_files"] = UsageValue::count(files == totals.files.end() ? 0 : files->second);
        fields[name + "_mb"] = UsageValue::mb(bytes == totals.bytes.end() ? 0 : bytes->second);
    }
    m_services.usage.track("saved_totals", fields);
}

} // namespace brimvale
