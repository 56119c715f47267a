/*
 * Builds a throwaway archive on disk and the models that show it, then brings them into the
 * requested screen state. The chats are written and their photos painted first, then the settings
 * are pointed at the folder and the view model and browser are created over it. Background work
 * runs inline and the event loop is pumped between steps, because each step relies on the results
 * of the one before. One holder object keeps all of it alive for the owner.
 */
#include "media/MediaSample.h"

#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "core/platform/TempDir.h"
#include "media/MediaBrowserModel.h"
#include "media/PreviewWindowModel.h"
#include "platform/BackgroundRunner.h"
#include "platform/BusyRegistry.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QThreadPool>

namespace brimvale {

namespace {

// Runs background work at once on the calling thread; its results arrive as queued calls.
class InlineRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work) override { work(); }
};

// Everything the sample screens need, alive as long as its owner.
class MediaSampleHolder : public QObject {
public:
    explicit MediaSampleHolder(QObject* owner)
        : QObject(owner), folder(dunmere::platform::makePrivateDirectory("brimvale_sample_")) {}

    // Members are destroyed in reverse order: the browser goes before the preview and the archive
    // view model, these before the services handed to them, and the folder last. Keep new members
    // in that order of dependence.
    dunmere::platform::ScopedDirectory folder;
    Defaults defaults;
    BusyRegistry busy;
    NoUsage usage;
    NoPanels panels;
    DesktopWorkspace workspace;
    InlineRunner runner;
    std::unique_ptr<ArchiveViewModel> archive;
    PreviewWindowModel preview;
    std::unique_ptr<MediaBrowserModel> browser;
};

// A picture for a sample photo: a soft diagonal gradient of a colour picked from its number.
void paintPhoto(const std::filesystem::path& file, int n) {
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 360);
    // The hue moves on 47 degrees per picture and wraps at 360: number 1 runs from 47 to 107,
    // number 8 from 16 to 76, so neighbours look different.
    gradient.setColorAt(0, QColor::fromHsv((n * 47) % 360, 120, 235));
    gradient.setColorAt(1, QColor::fromHsv((n * 47 + 60) % 360, 170, 150));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.setPen(Qt::NoPen);
    // The centre stays within 120 to 359 across and 120 to 239 down, so the circle of radius 70
    // fits inside the 480 by 360 picture for any positive number.
    painter.drawEllipse(QPointF(120 + (n * 37) % 240, 120 + (n * 53) % 120), 70, 70);
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPEG", 85);
}

// A queued call may queue another when it runs, so one round might not be enough; the fixed count
// makes sure the loop ends.
void settle() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

QVariantMap mediaSample(QObject* owner, const QString& state) {
    auto* holder = new MediaSampleHolder(owner);
    const auto root = holder->folder.path() / "WhatsApp Media";
    {
        // The writer lives only in this block, so it is gone before the view model is built over
        // the same folder.
        SampleArchive sample(root);
        using dunmere::ConversationKind;
        using dunmere::MediaType;
        // Each call takes one media type, so the chats with two types are added twice under the
        // same key.
        sample.addChat({"person:al", ConversationKind::person, "Alma Reyes", "+49 151 2345678", 9, 9, 0,
                        MediaType::photo, 1'760'000'000});
        sample.addChat({"group:family", ConversationKind::group, "Family", std::nullopt, 7, 0, 0,
                        MediaType::photo, 1'757'000'000});
        sample.addChat({"person:jo", ConversationKind::person, "Jo Baptiste", std::nullopt, 2, 0, 0,
                        MediaType::video, 1'759'000'000});
        sample.addChat({"group:family", ConversationKind::group, "Family", std::nullopt, 2, 0, 0,
                        MediaType::audio, 1'756'000'000});
        sample.addChat({"person:jo", ConversationKind::person, "Jo Baptiste", std::nullopt, 1, 0, 0,
                        MediaType::document, 1'755'000'000});
        int n = 0;
        for (const auto& item : sample.index().fetchMediaItems({}, 100, 0)) {
            // Only photos get real pictures. The number is raised before use, so the first photo
            // is number 1.
            if (item.mediaType == MediaType::photo)
                paintPhoto(item.fileURL(root), ++n);
        }
    }
    // The settings must be filled before the view model is created with them, so that it finds
    // this folder from the start.
    holder->defaults.setValue(QStringLiteral("ArchiveRootPath"), QString::fromStdString(root.string()));
    holder->defaults.setValue(QStringLiteral("BackupRootPath"),
                              QString::fromStdString((holder->folder.path() / "iPhone Copies").string()));
    holder->defaults.setValue(QStringLiteral("FileDatesFixed:") + QString::fromStdString(root.string()),
                              true);
    holder->archive = std::make_unique<ArchiveViewModel>(
        ArchiveViewModel::Services{holder->defaults, SystemClock::shared(), holder->busy, holder->usage,
                                   holder->panels, holder->workspace, holder->runner});
    holder->browser = std::make_unique<MediaBrowserModel>(*holder->archive, holder->usage, holder->preview);
    settle();
    auto& vm = *holder->archive;
    // Every state other than "chat", an unknown one included, starts from the whole archive.
    if (state == QLatin1String("chat"))
        vm.openConversation(QStringLiteral("person:al"), QStringLiteral("people"));
    else
        vm.setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    if (state == QLatin1String("empty-search")) {
        vm.setSearchText(QStringLiteral("zebra"));
        vm.refreshMediaItems();
        settle();
    }
    // Picks the first loaded item of the type, so the list must have settled before. It returns
    // right after selecting and does not go on walking a list the selection might change; without
    // a match the selection stays as it was.
    const auto select = [&](dunmere::MediaType type) {
        for (const auto& item : vm.mediaItems()) {
            if (item.mediaType == type) {
                vm.setSelectedItem(item);
                return;
            }
        }
    };
    if (state == QLatin1String("photo"))
        select(dunmere::MediaType::photo);
    else if (state == QLatin1String("video"))
        select(dunmere::MediaType::video);
    else if (state == QLatin1String("document"))
        select(dunmere::MediaType::document);
    settle();
    // The map holds plain pointers; the holder still owns both objects, so they are valid only as
    // long as the owner lives.
    return {{QStringLiteral("vm"), QVariant::fromValue<QObject*>(holder->archive.get())},
            {QStringLiteral("browser"), QVariant::fromValue<QObject*>(holder->browser.get())}};
}

} // namespace brimvale
