// Opens "Photos & Videos" on a generated archive of photos in an offscreen window and measures how long
// the first rows of tiles take to show, how long the main thread is busy per frame while scrolling from
// top to bottom at a steady pace (BRIMVALE_BENCH_TRACE=1 breaks each long frame down on stderr), and the
// process's peak memory against the thumbnail cache's limit.
//
//   brimvale-bench-media [PHOTOS] (default 10000)

#include "AppMain.h"
#include "ScreenCatalog.h"
#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "core/platform/TempDir.h"
#include "media/MediaBrowserModel.h"
#include "media/PreviewWindowModel.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailLoader.h"
#include "platform/BackgroundRunner.h"
#include "platform/BusyRegistry.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "usage/Usage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Pulls the statically linked QML plugin into the program; nothing else here names its symbols, so
// without this the linker could leave it out and the screen's types would not be found.
Q_IMPORT_QML_PLUGIN(BrimvalePlugin)

using namespace brimvale;

namespace {

// The kernel's high-water mark of resident memory, in kB. The text after the six characters of
// "VmHWM:" is blanks, digits and a unit; stol skips the blanks and stops at the unit. Gives -1
// where the file or the line is absent.
long peakMemoryKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// One frame: deliver what is queued (thumbnails, page results), then draw on the main thread.
double frame(QQuickWindow& window) {
    // The timer is never restarted, so each reading counts from the start of the frame and a
    // step's cost is a difference. Readings of 5, 6 and 14 ms mean 5 ms of events, 1 ms of deletes
    // and 8 ms of drawing.
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    const qint64 events = timer.nsecsElapsed();
    // Outside a running event loop, deleted delegates wait here; the app's loop deletes them itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 deletes = timer.nsecsElapsed();
    // Renders the scene and reads it back before returning, which puts the whole drawing cost
    // inside the timer. The image itself is not used.
    window.grabWindow();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (qEnvironmentVariableIsSet("BRIMVALE_BENCH_TRACE") && ms > 12)
        std::fprintf(stderr, "long frame %.1f ms: events %.1f, deletes %.1f, draw %.1f\n", ms, events / 1e6,
                     (deletes - events) / 1e6, ms - deletes / 1e6);
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    const int photos = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Both choices must stand before they are read: the platform when the application object is
    // made, the graphics API when the first window is.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    pinControlsStyle();

    // Declared ahead of the view model, the engine and the window, so it is destroyed after all of
    // them.
    dunmere::platform::ScopedDirectory folder(dunmere::platform::makePrivateDirectory("brimvale_bench_"));
    const auto root = folder.path() / "WhatsApp Media";
    std::fprintf(stderr, "making %d photos…\n", photos);
    {
        // The sample lives only in this block, so it is gone before the view model below is made
        // on the same folder.
        SampleArchive sample(root);
        // One transaction around the rows addChat writes, so that they are committed once and not
        // statement by statement.
        sample.index().database().execute("BEGIN");
        sample.addChat({"person:al", dunmere::ConversationKind::person, "Alma Reyes", std::nullopt, photos, 0,
                        0, dunmere::MediaType::photo, 1'760'000'000});
        sample.index().database().execute("COMMIT");
        // Real pictures, a few distinct ones written over every file, so decoding costs what it does.
        std::vector<QByteArray> jpegs;
        // Hues step by 23 degrees from 0 to 345, so the sixteen backgrounds differ without
        // wrapping. The rectangle's hue lies 90 degrees on and does wrap: for i = 12 it is 276 +
        // 90 = 366, so 6.
        for (int i = 0; i < 16; ++i) {
            QImage image(1600, 1200, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 23) % 360, 140, 220));
            // The painter is a temporary that ends with this statement; painting must be over
            // before the image is saved below.
            QPainter(&image).fillRect(200, 200, 600, 400, QColor::fromHsv((i * 23 + 90) % 360, 200, 120));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 80);
            jpegs.push_back(bytes);
        }
        std::size_t n = 0;
        for (const auto& item : sample.index().fetchMediaItems({}, photos, 0)) {
            // Goes round the pictures in turn: the files at n = 0 and n = 16 both get the first
            // one.
            const QByteArray& jpeg = jpegs[n++ % jpegs.size()];
            std::ofstream(item.fileURL(root), std::ios::binary).write(jpeg.constData(), jpeg.size());
        }
    }

    Defaults defaults;
    // The settings have to name the generated folder before the view model is built from them.
    defaults.setValue(QStringLiteral("ArchiveRootPath"), QString::fromStdString(root.string()));
    defaults.setValue(QStringLiteral("FileDatesFixed:") + QString::fromStdString(root.string()), true);
    BusyRegistry busy;
    NoUsage usage;
    NoPanels panels;
    DesktopWorkspace workspace;
    ArchiveViewModel vm(
        {defaults, SystemClock::shared(), busy, usage, panels, workspace, ThreadPoolRunner::shared()});
    PreviewWindowModel preview;
    MediaBrowserModel browser(vm, usage, preview);
    // No event loop is running yet, so queued results arrive only while this loop pumps them.
    // Waiting for the first load to end also keeps it out of the opening time measured later.
    while (vm.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine, QUrl(qmlUrl(QStringLiteral("qml/media/MediaBrowser.qml"))));
    QQuickWindow window;
    window.resize(1280, 820);
    // Passing the models at creation makes them available when the screen's bindings are first
    // evaluated; set afterwards, those bindings would first run without them.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"vm", QVariant::fromValue<QObject*>(&vm)}, {"browser", QVariant::fromValue<QObject*>(&browser)}}));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    // Null when the component failed to load or when its root is not a visual item.
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // This sets the visual parent only. The unique_ptr still owns the item and, being declared
    // after the window, deletes it first.
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    window.show();
    // Draws once before the clock starts, so the window's first-frame set-up is not counted as
    // part of opening the media screen.
    frame(window);

    // Opening "Photos & Videos": from the selection to the first drawn frame with tiles.
    QElapsedTimer open;
    open.start();
    vm.setSidebarSelectionKey(QStringLiteral("allMedia"));
    while (browser.grid()->rowCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    frame(window);
    const double openMs = static_cast<double>(open.nsecsElapsed()) / 1e6;

    // Scrolling top to bottom at a steady 60 px a frame; pages load as the end comes near.
    if (qEnvironmentVariableIsSet("BRIMVALE_BENCH_TRACE"))
        std::fprintf(stderr, "peak memory before scrolling %.0f MB\n", peakMemoryKB() / 1024.0);
    auto* grid = item->findChild<QQuickItem*>(QStringLiteral("mediaGrid"));
    std::vector<double> frames;
    double y = 0;
    int still = 0;
    while (true) {
        // Read again on every step, because the content grows whenever another page of items is
        // added.
        const double contentHeight = grid->property("contentHeight").toDouble();
        // Taking the margin off the height lets the scroll run on into it. With content of 5000, a
        // grid of 800 and a margin of 20, the last position is 5000 - 780 = 4220, not 4200.
        const double height = grid->height() - grid->property("bottomMargin").toDouble();
        // Being at the bottom is not enough: it may be only the end of the pages loaded so far, so
        // every item must be loaded too.
        if (y >= contentHeight - height && static_cast<int>(vm.mediaItems().size()) >= vm.totalMediaCount())
            break;
        // Stops at the end instead of overshooting: from 4190 with an end of 4220 the step is 30,
        // not 60. The inner max holds the position at 0 when the content is shorter than the view.
        const double next = std::min(y + 60, std::max(0.0, contentHeight - height));
        // Counts frames in a row without movement, as when waiting at the bottom for a page; a
        // single move resets it. Those waiting frames are timed like the others, and after more
        // than 600 of them the scroll gives up but the figures are still printed.
        still = next == y ? still + 1 : 0;
        y = next;
        grid->setProperty("contentY", y);
        frames.push_back(frame(window));
        if (still > 600) {
            std::fprintf(stderr,
                         "scrolling stuck at the end with %zu of %d items loaded (atYEnd %d, contentY %.0f, "
                         "contentHeight %.0f, rows %d, near end %d, loading %d)\n",
                         vm.mediaItems().size(), vm.totalMediaCount(), grid->property("atYEnd").toBool(), y,
                         contentHeight, browser.grid()->rowCount(), vm.isNearEnd(vm.mediaItems().back()),
                         vm.isLoading());
            break;
        }
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    // Takes the sorted value at index p times the count, rounded down: for 250 frames p99 is index
    // 247. The cap at the last index keeps a p of 1 inside the vector.
    const auto pct = [&](double p) {
        return sorted.empty()
                   ? 0.0
                   : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
    };
    // A high-water mark never falls, so this also covers making the photos. The traced figure from
    // before the scroll shows how much was already reached by then.
    const long peak = peakMemoryKB();
    const double limitMB = ThumbnailCache::kCostLimit / 1048576.0;
    std::printf("media browser, %d photos: first rows shown after %.0f ms (target < 300 ms)\n", photos,
                openMs);
    std::printf(
        "media browser, scrolling %zu frames: main thread per frame median %.1f ms, p99 %.1f ms, max %.1f ms "
        "(target: p99 < 16 ms, none over 33 ms)\n",
        frames.size(), pct(0.5), pct(0.99), sorted.empty() ? 0.0 : sorted.back());
    std::printf(
        "media browser: peak memory %.0f MB (target < cache limit %.0f MB + 150 MB = %.0f MB); cache holds "
        "%zu thumbnails, %.0f MB\n",
        peak / 1024.0, limitMB, limitMB + 150, ThumbnailCache::shared().count(),
        ThumbnailCache::shared().totalCost() / 1048576.0);
    // The targets are only printed beside the results; missing one does not change the exit code.
    return 0;
}
