#pragma once

#include "archive/ArchiveViewModel.h"
#include "core/platform/DiskSpace.h"
#include "fakes/FakePanels.h"
#include "fakes/RecordingUsage.h"
#include "fakes/RecordingWorkspace.h"
#include "fakes/VirtualClock.h"
#include "platform/BusyRegistry.h"
#include "platform/Defaults.h"
#include "platform/KeepAwake.h"
#include "platform/Notifier.h"
#include "setup/SetupModel.h"
#include "support/FakeTools.h"
#include "support/TempDir.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::test {

// A connected iPhone played by the fake device tools. Its state lives in files of the tools' scratch
// folder, so a test changes what the next tool run answers while the model polls.
class FakePhone {
public:
    static constexpr const char* kUDID = "00008110-001A2B3C4D5E6F70";

    FakePhone();

    dunmere::test::FakeTools tools;

    // The ids the listing tool prints, one per line (none: nothing connected).
    void connect(const std::vector<std::string>& ids = {kUDID});
    void unplug() { connect({}); }
    // What the pairing tool answers ("SUCCESS: …", "ERROR: … denied …").
    void setPairing(const std::string& answer);
    void trust() { setPairing("SUCCESS: Paired with device"); }
    void deny() { setPairing("ERROR: Device said that the user denied the trust dialog."); }
    // The backup password: on, off, or none (the value cannot be read).
    void setBackupPassword(std::optional<bool> on);
    // The backup tool copies this folder's content into the backup it makes.
    void setBackupSource(const std::filesystem::path& folder);
    // How the backup tool ends: "ok", "fail" (exit 1 with an error line), or "wait" (it prints its
    // first progress and waits until released, then ends as the mode then says).
    void setBackupMode(const std::string& mode);
    void releaseBackup();
    // Whether the backup tool has printed its first line.
    bool backupStarted() const;
    std::filesystem::path scratch(const std::string& name) const { return tools.scratch(name); }

private:
    void write(const std::string& name, const std::string& content);
};

class FakeKeepAwake final : public KeepAwake {
public:
    void begin(const QString& reason) override {
        if (!m_held)
            reasons.push_back(reason);
        m_held = true;
    }
    void end() override {
        if (m_held)
            ++releases;
        m_held = false;
    }
    bool held() const override { return m_held; }
    std::vector<QString> reasons;
    int releases = 0;

private:
    bool m_held = false;
};

class FakeNotifier final : public Notifier {
public:
    struct Shown {
        QString title;
        QString body;
    };
    void notify(const QString& title, const QString& body) override { shown.push_back({title, body}); }
    std::vector<Shown> shown;
};

// One setup model over fake tools, virtual time and fakes of every service, with a temporary folder
// holding the archive and the copies folder.
class SetupHarness {
public:
    SetupHarness();
    ~SetupHarness();

    dunmere::test::TempDir dir;
    FakePhone phone;
    VirtualClock clock;
    RecordingUsage usage;
    BusyRegistry busy;
    FakeKeepAwake keepAwake;
    FakeNotifier notifier;
    Defaults defaults;
    FakePanels panels;
    RecordingWorkspace workspace;
    bool applicationActive = false;
    bool clearingPaused = false;
    // The volumes as the space checks see them once limited; it outlives the model and its workers.
    std::optional<dunmere::DiskSpace::VolumeProbe> limitedVolumes;
    // The main window's model, over the folders of `dir`.
    std::unique_ptr<ArchiveViewModel> archive;
    std::unique_ptr<SetupModel> model;

    std::filesystem::path archiveRoot() const { return archive->archiveRoot().toStdString(); }
    std::filesystem::path copiesRoot() const { return archive->backupRoot().toStdString(); }
    // The next answer of the folder dialog.
    void answerFolder(const std::filesystem::path& folder) {
        panels.pathAnswers.push_back(QString::fromStdString(folder.string()));
    }

    // Every volume reports this many free bytes to the model's space checks (before make()).
    void limitFreeSpace(std::int64_t bytes);
    // Makes the model; options adjust the services first.
    void make(std::function<void(SetupModel::Services&)> adjust = {});
    // Delivers worker results and moves virtual time, one timer at a time, until the predicate holds.
    // Fails (returns false) when nothing is left to run.
    bool drive(const std::function<bool()>& until, int maxTimers = 500);
    // Waits for every worker, then delivers what they sent.
    void settle();
    // A backup the fake backup tool copies: a small generated one, all media tied to chats.
    std::filesystem::path prepareSource(std::size_t media = 6);
    // The usage events' names, in order.
    std::vector<std::string> eventNames() const;
};

} // namespace brimvale::test
