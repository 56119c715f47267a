/*
 * Builds a working view model over a temporary folder and brings it into the state asked for.
 * Sample files come first, then the settings that point at them, then the model, which loads while
 * it is constructed, and last a check if the state needs one. A holder object owned by the
 * caller's `owner` keeps the folder, the services and the model together.
 */
#include "archive/ArchiveSample.h"

#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "updates/UpdatesSample.h"
#include "usage/Usage.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

namespace brimvale {

namespace {

// Runs work at once, or keeps it for later while held (a check that is still running).
class SampleRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work) override {
        if (held)
            kept.push_back(std::move(work));
        else
            work();
    }
    bool held = false;
    // Work held here does not start, so a check stays in its first moment for as long as the
    // picture needs.
    std::vector<std::function<void()>> kept;
};

// Members go in reverse order of their making, so the model leaves before its services and folder.
class SampleHolder : public QObject {
public:
    using QObject::QObject;
    QTemporaryDir folder;
    Defaults defaults;
    BusyRegistry busy;
    NoUsage usage;
    NoPanels panels;
    NoWorkspace workspace;
    SampleRunner runner;
    std::unique_ptr<ArchiveViewModel> model;
};

} // namespace

QVariantMap archiveSample(QObject* owner, const QString& state, bool withNotices, bool pausing) {
    namespace fs = std::filesystem;
    auto* holder = new SampleHolder(owner);
    const fs::path base = holder->folder.path().toStdString();
    fs::path root = base / "WhatsApp Media";
    if (state == QLatin1String("missing")) {
        // Relies on no mounted drive having this name; the model then reports the drive as
        // missing. Nothing is written for this state, nor for "empty".
        root = "/Volumes/Photo Drive/WhatsApp Media";
    } else if (state != QLatin1String("empty")) {
        SampleArchive archive(root);
        if (state == QLatin1String("safe")) {
            // Every chat checked and an hour-old save without errors: the state in which chats may be
            // cleared on the iPhone.
            using Kind = dunmere::ConversationKind;
            archive.addChat({"+4915112345678", Kind::person, "Anna Berg", "+49 151 12345678", 9, 9});
            archive.addChat({"+4917098765432", Kind::person, "Jonas Keller", "+49 170 98765432", 6, 6});
            archive.addChat({"g1@g.us", Kind::group, "Family", std::nullopt, 8, 8});
            // The 23 matches the chats' figures above: 9 + 6 + 8.
            archive.addRun("run-1", static_cast<double>(QDateTime::currentSecsSinceEpoch() - 3600),
                           dunmere::RunStatus::completed, 0, 23);
        } else {
            SampleArchive::fillWithSampleData(archive);
        }
        // A stored copy of 48 MB: a sparse file has the size without writing it.
        const fs::path copy = base / "iPhone Copies" / "00008030-001A2B3C4D5E";
        fs::create_directories(copy);
        // The file has to exist before it can be resized. With `ec` a failed resize does not
        // throw; the copy just stays at zero bytes.
        std::ofstream(copy / "Manifest.plist").close();
        std::error_code ec;
        fs::resize_file(copy / "Manifest.plist", 48'000'000, ec);
    }
    // The settings must be in place before the model is made, since its constructor reads both
    // folders and loads at once.
    holder->defaults.setValue(QStringLiteral("ArchiveRootPath"), QString::fromStdString(root.string()));
    holder->defaults.setValue(QStringLiteral("BackupRootPath"),
                              QString::fromStdString((base / "iPhone Copies").string()));
    // Marks the file dates as already repaired, so the model's first load does not start a repair
    // of the sample files.
    holder->defaults.setValue(ArchiveViewModel::fileDatesKey(QString::fromStdString(root.string())), true);
    holder->model = std::make_unique<ArchiveViewModel>(
        ArchiveViewModel::Services{holder->defaults, SystemClock::shared(), holder->busy, holder->usage,
                                   holder->panels, holder->workspace, holder->runner});
    ArchiveViewModel* model = holder->model.get();
    if (pausing)
        model->setClearingPaused([] { return true; });
    if (state == QLatin1String("checking")) {
        // Held only now, after the constructor's loads went through the runner; held earlier, the
        // lists would stay empty behind the running check.
        holder->runner.held = true;
        model->verifyArchive(false);
    } else if (state == QLatin1String("stopped")) {
        // Connected before the check starts, because the runner works inside the `verifyArchive`
        // call and early progress could otherwise be missed.
        QObject::connect(model, &ArchiveViewModel::verifyProgressChanged, model,
                         [model] { model->stopVerifying(); });
        model->verifyArchive(false);
    } else if (state == QLatin1String("safe")) {
        model->verifyArchive(true);
    }
    QVariantMap properties{{QStringLiteral("vm"), QVariant::fromValue(static_cast<QObject*>(model))}};
    if (withNotices) {
        const QVariantMap updates = updatesSample(holder, pausing, false);
        properties.insert(QStringLiteral("notices"), updates.value(QStringLiteral("center")));
        properties.insert(QStringLiteral("updates"), updates.value(QStringLiteral("updates")));
    }
    return properties;
}

} // namespace brimvale
