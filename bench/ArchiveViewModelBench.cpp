// The archive view model over a large archive, with the real thread pool and clock: how long
// reloadArchive() takes until every list is shown (with nothing changed since the last, and after another
// connection changed the index), how long the main thread is held by it, how long a
// media page and a searched first page take, and the longest stretch the main thread is busy while the
// user types a search. Targets: reload under 300 ms, a page under 20 ms, the first searched page under
// 100 ms after the typing pause, and the main thread never busy for more than 16 ms while typing.
#include "SyntheticArchive.h"
#include "archive/ArchiveViewModel.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace brimvale;

// Runs the event loop until `done` holds; returns the longest single pass through the loop (ms), which
// bounds how long the main thread was busy at a time.
double spinUntil(const std::function<bool()>& done, double* longestMs = nullptr) {
    double longest = 0;
    QElapsedTimer pass;
    while (!done()) {
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, static_cast<double>(pass.nsecsElapsed()) / 1e6);
        QThread::usleep(200);
    }
    if (longestMs)
        *longestMs = std::max(*longestMs, longest);
    return longest;
}

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    dunmere::bench::SyntheticArchiveOptions options;
    if (const char* items = std::getenv("DUNMERE_BENCH_ITEMS"))
        options.items = std::max(1000LL, std::atoll(items));
    std::printf("Generating an archive of %lld items...\n", static_cast<long long>(options.items));
    dunmere::bench::SyntheticArchive archive(options);
    const QString root = QString::fromStdString(archive.root().string());

    Defaults defaults;
    defaults.setValue(QStringLiteral("ArchiveRootPath"), root);
    defaults.setValue(QStringLiteral("BackupRootPath"), root + QStringLiteral("/../copies-none"));
    // The one-time date repair would walk every file; it is not part of what is measured.
    defaults.setValue(ArchiveViewModel::fileDatesKey(root), true);
    BusyRegistry busy;
    NoUsage usage;
    NoPanels panels;
    NoWorkspace workspace;
    ArchiveViewModel model(
        {defaults, SystemClock::shared(), busy, usage, panels, workspace, ThreadPoolRunner::shared()});
    spinUntil([&] { return !model.isLoading(); });
    if (!model.archiveExists()) {
        std::fprintf(stderr, "the archive did not open\n");
        return 1;
    }

    constexpr int kRounds = 7;
    std::vector<double> reloadTotal, reloadChanged, reloadBlocking, reloadLists, reloadReport, page,
        searchAfterKeystroke, searchQuery;
    double longestWhileTyping = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        double listsAt = -1;
        double firstPageAt = -1;
        double reportAt = -1;
        const auto lists = QObject::connect(&model, &ArchiveViewModel::conversationsChanged,
                                            [&] { listsAt = msSince(timer); });
        const auto items = QObject::connect(&model, &ArchiveViewModel::mediaItemsChanged,
                                            [&] { firstPageAt = msSince(timer); });
        const auto report =
            QObject::connect(&model, &ArchiveViewModel::coverageChanged, [&] { reportAt = msSince(timer); });
        timer.start();
        model.reloadArchive();
        reloadBlocking.push_back(msSince(timer));
        spinUntil([&] { return !model.isLoading(); });
        reloadTotal.push_back(msSince(timer));
        reloadLists.push_back(std::max(listsAt, firstPageAt));
        reloadReport.push_back(reportAt);
        QObject::disconnect(lists);
        QObject::disconnect(items);
        QObject::disconnect(report);

        // The same after another connection changed the index (one check's outcome), so nothing read
        // before may be reused.
        archive.index().setVerification(1 + round, dunmere::VerifyStatus::ok, dunmere::currentTime());
        timer.start();
        model.reloadArchive();
        spinUntil([&] { return !model.isLoading(); });
        reloadChanged.push_back(msSince(timer));

        timer.start();
        model.refreshMediaItems();
        spinUntil([&] { return !model.isLoading(); });
        page.push_back(msSince(timer));

        // Typing "Lindqvist" at about 80 ms a key, then waiting for the first page.
        const QString word = QString::fromLatin1(dunmere::bench::SyntheticArchive::kSearchHit);
        double longest = 0;
        QElapsedTimer last;
        double queryStartedAt = -1;
        double pageAt = -1;
        const auto started = QObject::connect(&model, &ArchiveViewModel::isLoadingChanged, [&] {
            if (model.isLoading() && queryStartedAt < 0 && last.isValid())
                queryStartedAt = msSince(last);
        });
        const auto arrived = QObject::connect(&model, &ArchiveViewModel::mediaItemsChanged, [&] {
            if (last.isValid() && pageAt < 0)
                pageAt = msSince(last);
        });
        for (int i = 1; i <= word.size(); ++i) {
            QElapsedTimer key;
            key.start();
            if (i == word.size())
                last.start();
            model.setSearchText(word.left(i));
            longest = std::max(longest, msSince(key));
            if (i < word.size())
                spinUntil([&] { return msSince(key) >= 80; }, &longest);
        }
        spinUntil([&] { return pageAt >= 0 && !model.isLoading(); }, &longest);
        QObject::disconnect(started);
        QObject::disconnect(arrived);
        searchAfterKeystroke.push_back(pageAt);
        searchQuery.push_back(pageAt - queryStartedAt);
        longestWhileTyping = std::max(longestWhileTyping, longest);
        model.setSearchText(QString());
        QElapsedTimer settle;
        settle.start();
        spinUntil([&] { return !model.isLoading() && msSince(settle) > 300; });
    }

    std::printf("archive items:                             %lld\n", static_cast<long long>(archive.items()));
    std::printf("reloadArchive() until every list is shown: %.1f ms (median of %d; target < 300)\n",
                median(reloadTotal), kRounds);
    std::printf("  the same after the index changed:        %.1f ms (target < 300)\n", median(reloadChanged));
    std::printf("  of which the main thread is held:        %.1f ms\n", median(reloadBlocking));
    std::printf("  chats, runs and the first page shown at: %.1f ms\n", median(reloadLists));
    std::printf("  the safe-to-delete report shown at:      %.1f ms\n", median(reloadReport));
    std::printf("media page of 500, no search:              %.1f ms (target < 20)\n", median(page));
    std::printf(
        "first searched page after the last key:    %.1f ms (%.0f ms of it the pause for the next key)\n",
        median(searchAfterKeystroke), ArchiveViewModel::kSearchPause * 1000);
    std::printf("  after the pause (the query itself):      %.1f ms (target < 100)\n", median(searchQuery));
    std::printf("longest main-thread stretch while typing:  %.1f ms (target <= 16)\n", longestWhileTyping);
    std::printf("search matches:                            %d\n", model.totalMediaCount());
    return 0;
}
