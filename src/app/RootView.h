#pragma once

#include "archive/SidebarSelection.h"
#include "updates/UrgentNotice.h"
#include "usage/UsageText.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace brimvale {

class AppLock;
class ArchiveViewModel;
class NoticeCenter;
class SetupModel;
class Usage;

// The choice of what fills the main window, and its name in usage reports.
struct RootScreen {
    enum class Screen { lock, setup, driveMissing, main };

    struct Inputs {
        bool locked = false;
        bool showingSetup = false;
        bool driveMissing = false;
        std::optional<SidebarSelection> selection = SidebarSelection::home();
    };

    static Screen choose(const Inputs& inputs);
    static UsageText usageName(const Inputs& inputs);
    // The consent prompt shows while the user never answered, nothing is locked or saving, and the
    // wizard (when shown) has left its welcome step.
    static bool asksAboutUsage(std::optional<bool> sharing, bool locked, bool setupWorking, bool showingSetup,
                               bool onWelcomeStep);
    // The update banner above the wizard: not while a save runs or an urgent notice takes its place.
    static bool showsUpdateBanner(bool setupWorking, bool hasNotice) { return !setupWorking && !hasNotice; }
};

// The main window's root: which screen it shows, whether it asks about usage, and what it does when
// the window first shows (the first-run wizard, the first screen report, the start of usage
// reporting) and when the models change (screen reports, coverage after a notice, the wizard told
// whether it is shown, "problem_shown" for a new error message). Holds no state of its own beyond the
// values the change hooks compare with. Main thread only.
class RootView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view is made by the application")
    Q_PROPERTY(int screen READ screenValue NOTIFY changed)
    // The screen the lock covers (or, unlocked, the one shown): kept underneath the lock screen, so
    // that it keeps its state.
    Q_PROPERTY(int coveredScreen READ coveredScreenValue NOTIFY changed)
    Q_PROPERTY(QString screenName READ screenName NOTIFY changed)
    Q_PROPERTY(bool asksAboutUsage READ asksAboutUsage NOTIFY changed)
    Q_PROPERTY(bool showsUpdateBanner READ showsUpdateBanner NOTIFY changed)

public:
    enum ScreenValue { LockScreen, SetupScreen, DriveMissingScreen, MainScreen };
    Q_ENUM(ScreenValue)

    struct Services {
        ArchiveViewModel& archive;
        SetupModel& setup;
        AppLock& lock;
        NoticeCenter& notices;
        Usage& usage;
        // The user's answer to the consent prompt (none: never answered), and the start of reporting.
        std::function<std::optional<bool>()> sharing;
        std::function<void()> startUsage;
    };

    explicit RootView(Services services, QObject* parent = nullptr);

    RootScreen::Inputs inputs() const;
    RootScreen::Screen screen() const { return RootScreen::choose(inputs()); }
    int screenValue() const { return static_cast<int>(screen()); }
    RootScreen::Screen coveredScreen() const;
    int coveredScreenValue() const { return static_cast<int>(coveredScreen()); }
    QString screenName() const;
    bool asksAboutUsage() const;
    bool showsUpdateBanner() const;

    // The window has been shown: starts the first-run wizard when needed, reports the screen and
    // starts usage reporting. Runs once per appearance.
    Q_INVOKABLE void windowShown();
    // The answer to the consent prompt changed.
    void sharingChanged() { emit changed(); }

signals:
    void changed();

private:
    void modelsChanged();

    Services m_services;
    bool m_shown = false;
    // The values seen at the last change, for the change hooks.
    std::string m_lastScreen;
    bool m_lastShowingSetup = false;
    std::optional<UrgentNotice> m_lastNotice;
    QString m_lastError;
};

} // namespace brimvale
