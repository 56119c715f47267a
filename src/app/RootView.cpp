/*
 * Decides which screen fills the main window from the state of the lock, the setup wizard, the
 * drive and the sidebar, and reports screen changes and new errors. RootScreen holds the plain
 * rules; RootView reads their inputs fresh from the models at each call. Signals from the archive,
 * lock, setup and notices all lead to modelsChanged, which compares the models with the values
 * stored last time, acts on the differences and then emits changed. Screen reports are held back
 * until windowShown has run.
 */
#include "RootView.h"

#include "archive/ArchiveViewModel.h"
#include "lock/AppLock.h"
#include "setup/SetupModel.h"
#include "updates/NoticeCenter.h"
#include "usage/Usage.h"

namespace brimvale {

// The order of the tests is the priority. With locked and showingSetup both true the result is
// lock, and once locked turns false the same inputs give setup.
RootScreen::Screen RootScreen::choose(const Inputs& in) {
    if (in.locked)
        return Screen::lock;
    if (in.showingSetup)
        return Screen::setup;
    if (in.driveMissing)
        return Screen::driveMissing;
    return Screen::main;
}

UsageText RootScreen::usageName(const Inputs& in) {
    switch (choose(in)) {
    case Screen::lock:
        return "locked";
    case Screen::setup:
        return "setup";
    case Screen::driveMissing:
        return "drive_missing";
    case Screen::main:
        break;
    }
    // A main window with no sidebar selection counts as home.
    if (!in.selection)
        return "home";
    using Kind = SidebarSelection::Kind;
    switch (in.selection->kind) {
    case Kind::home:
        return "home";
    case Kind::people:
        return "people";
    case Kind::groups:
        return "groups";
    case Kind::allMedia:
        return "all_media";
    case Kind::unmapped:
        return "other_media";
    case Kind::importHistory:
        return "past_saves";
    case Kind::safeToDelete:
        return "safe_to_delete";
    case Kind::conversation:
        return "chat";
    }
    return "home";
}

bool RootScreen::asksAboutUsage(std::optional<bool> sharing, bool locked, bool setupWorking,
                                bool showingSetup, bool onWelcomeStep) {
    // With no answer, unlocked, nothing working and showingSetup false, the result is true
    // whatever onWelcomeStep says, as that step only matters while the wizard is shown.
    return !sharing.has_value() && !locked && !setupWorking && (!showingSetup || !onWelcomeStep);
}

RootView::RootView(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    auto& vm = m_services.archive;
    for (auto signal : {&ArchiveViewModel::isShowingSetupChanged, &ArchiveViewModel::missingDriveChanged,
                        &ArchiveViewModel::sidebarSelectionChanged, &ArchiveViewModel::errorMessageChanged})
        connect(&vm, signal, this, &RootView::modelsChanged);
    connect(&m_services.lock, &AppLock::lockedChanged, this, &RootView::modelsChanged);
    connect(&m_services.setup, &SetupModel::changed, this, &RootView::modelsChanged);
    connect(&m_services.notices, &NoticeCenter::noticeChanged, this, &RootView::modelsChanged);

    // The starting values are taken as already seen, so an error message present at construction
    // is not reported later unless it changes.
    m_lastScreen = std::string(RootScreen::usageName(inputs()).view());
    m_lastShowingSetup = vm.isShowingSetup();
    m_lastNotice = m_services.notices.notice();
    m_lastError = vm.errorMessage().value_or(QString());
}

RootScreen::Inputs RootView::inputs() const {
    const auto& vm = m_services.archive;
    return {.locked = m_services.lock.isLocked(),
            .showingSetup = vm.isShowingSetup(),
            .driveMissing = vm.isDriveMissing(),
            .selection = vm.selection()};
}

RootScreen::Screen RootView::coveredScreen() const {
    RootScreen::Inputs beneath = inputs();
    // Only the local copy is unlocked; the remaining inputs then choose as usual.
    beneath.locked = false;
    return RootScreen::choose(beneath);
}

QString RootView::screenName() const {
    const auto name = RootScreen::usageName(inputs()).view();
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

bool RootView::asksAboutUsage() const {
    const auto& setup = m_services.setup;
    // Without a sharing callback the question counts as answered, so the prompt stays away.
    return RootScreen::asksAboutUsage(
        m_services.sharing ? m_services.sharing() : std::optional<bool>(true), m_services.lock.isLocked(),
        setup.isWorking(), m_services.archive.isShowingSetup(), setup.step() == SetupModel::Step::welcome);
}

bool RootView::showsUpdateBanner() const {
    return RootScreen::showsUpdateBanner(m_services.setup.isWorking(), m_services.notices.hasNotice());
}

void RootView::windowShown() {
    auto& vm = m_services.archive;
    // This comes before the first report, so that a first run is reported as setup. A screen
    // change signalled in between is stored but not sent, since m_shown is still false.
    if (vm.needsSetup()) {
        m_services.setup.startFirstRun();
        vm.setShowingSetup(true);
    }
    const UsageText screen = RootScreen::usageName(inputs());
    m_lastScreen = std::string(screen.view());
    m_services.usage.show(screen);
    m_shown = true;
    if (m_services.startUsage)
        m_services.startUsage();
}

void RootView::modelsChanged() {
    auto& vm = m_services.archive;
    auto& notices = m_services.notices;

    const UsageText screen = RootScreen::usageName(inputs());
    // Names are compared, not selections: going from one conversation to another stays "chat" and
    // sends nothing.
    if (screen.view() != m_lastScreen) {
        m_lastScreen = std::string(screen.view());
        // Before the window first shows, the first report is its own.
        if (m_shown)
            m_services.usage.show(screen);
    }

    if (notices.notice() != m_lastNotice) {
        // Stored before the refresh, so that a signal leading back here finds no difference and
        // does not refresh again.
        m_lastNotice = notices.notice();
        vm.refreshCoverage();
    }

    if (vm.isShowingSetup() != m_lastShowingSetup) {
        m_lastShowingSetup = vm.isShowingSetup();
        m_services.setup.visibilityChanged(m_lastShowingSetup);
    }

    // No message and an empty one compare as equal. Clearing a message resets the stored value, so
    // the same error shown again afterwards is reported a second time.
    const QString error = vm.errorMessage().value_or(QString());
    if (error != m_lastError) {
        m_lastError = error;
        if (vm.errorMessage()) {
            m_services.usage.track("problem_shown",
                                   {{"place", UsageValue::word("app")},
                                    {"error", vm.lastErrorCode().value_or(UsageValue::word("unknown"))}});
        }
    }
    // Emitted even when nothing above differed, because properties such as asksAboutUsage depend
    // on setup state that is not compared here.
    emit changed();
}

} // namespace brimvale
