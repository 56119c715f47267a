/*
 * Runs the program in one of two ways, chosen from the command line. A screenshot request sets up
 * software rendering, renders one catalogued screen to a file and returns an exit code without
 * building the app's services. Otherwise the services are made, their models are handed to the
 * main QML window as initial properties, and the event loop runs until the program quits. Both
 * ways share the application object and the pinned controls style, which must come before any QML
 * is loaded.
 */
#include "AppMain.h"

#include "AppCommands.h"
#include "AppServices.h"
#include "RootView.h"
#include "ScreenCatalog.h"
#include "archive/ArchiveViewModel.h"
#include "core/platform/CryptoLibrary.h"
#include "lock/AppLock.h"
#include "lock/LockScreenModel.h"
#include "lock/LockSettingsModel.h"
#include "media/MediaBrowserModel.h"
#include "media/PreviewWindowModel.h"
#include "platform/DesktopPreferences.h"
#include "settings/SiteLinks.h"
#include "setup/SetupModel.h"
#include "setup/SetupWizard.h"
#include "theme/Plurals.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"
#include "usage/UsageReporter.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <cstring>

namespace brimvale {

namespace {

constexpr auto kUsage = "usage: Brimvale [--screenshot SCREEN OUT.png [--dark]]\n";

struct ScreenshotRequest {
    QString screen;
    QString out;
    bool dark = false;
};

// Exit codes tell the failures apart: 2 for a screen name the catalog does not have, 1 when
// rendering reports a problem, 0 on success.
int runScreenshot(const ScreenshotRequest& request) {
    const auto screen = ScreenCatalog::find(request.screen);
    if (!screen) {
        std::fprintf(stderr, "Unknown screen \"%s\". Screens: %s\n", qPrintable(request.screen),
                     qPrintable(ScreenCatalog::names().join(QStringLiteral(", "))));
        return 2;
    }
    const QString problem = renderScreenshot(*screen, request.dark, request.out);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "Error: %s\n", qPrintable(problem));
        return 1;
    }
    return 0;
}

} // namespace

QVariantMap windowProperties(AppServices& services) {
    // The parameter type turns each model into a plain QObject pointer, so every variant holds the
    // same type. The pointers own nothing, so the services must outlive the window that uses this
    // map.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    return {
        {QStringLiteral("vm"), object(&services.archive())},
        {QStringLiteral("setup"), object(&services.setup())},
        {QStringLiteral("updates"), object(&services.updates())},
        {QStringLiteral("notices"), object(&services.notices())},
        {QStringLiteral("usage"), object(&services.usage())},
        {QStringLiteral("lock"), object(&services.lock())},
        {QStringLiteral("root"), object(&services.root())},
        {QStringLiteral("commands"), object(&services.commands())},
        {QStringLiteral("browser"), object(&services.mediaBrowser())},
        {QStringLiteral("preview"), object(&services.preview())},
        {QStringLiteral("links"), object(&services.links())},
        {QStringLiteral("wizard"), object(&services.wizard())},
        {QStringLiteral("services"), object(&services)},
        {QStringLiteral("lockScreen"), object(&services.lockScreen())},
        {QStringLiteral("lockSettings"), object(&services.lockSettings())},
    };
}

void pinControlsStyle() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The English singulars of the counting texts go in with the one look, before any text is made.
    EnglishPlurals::install();
}

int runApplication(int argc, char* argv[], const WindowShown& windowShown) {
    dunmere::platform::startCryptoLibrary();
    std::optional<ScreenshotRequest> screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            // The option needs two values after it. For "--screenshot Home out.png" argc is 4 and
            // i is 1, so 3 >= 4 is false and it passes; without the file name argc is 3 and the
            // usage text is shown.
            if (i + 2 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            screenshot =
                ScreenshotRequest{QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2])};
            // Steps over the two values, so that neither is read as an option itself.
            i += 2;
        } else if (std::strcmp(argv[i], "--dark") == 0 && screenshot) {
            // Counts only after a screenshot request, since there is nothing to mark before one.
            // Other arguments are passed over without an error.
            screenshot->dark = true;
        }
    }

    if (screenshot) {
        // No display and no GPU needed: Qt's offscreen platform and software renderer.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Has to precede the first window. The platform variable above must likewise be set before
        // the application object reads it, and a value already in the environment is kept.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // A widgets application: the file dialogs and alerts are Qt's own where the desktop offers none.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Brimvale"));
    QGuiApplication::setOrganizationName(QStringLiteral("Brimvale"));
    pinControlsStyle();

    if (screenshot)
        return runScreenshot(*screenshot);

    DesktopPreferences::shared().startWatching();
    // Declared before the engine and so destroyed after it: the QML objects go while the models
    // they point to still exist.
    AppServices services(AppServices::Options{});
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    // Must come before load, which creates the window with these values.
    engine.setInitialProperties(windowProperties(services));
    engine.load(QUrl(qmlUrl(QStringLiteral("qml/Main.qml"))));
    // A failed load returns no error; an empty list of root objects is the sign that no window was
    // made.
    if (engine.rootObjects().isEmpty())
        return 1;
    services.root().windowShown();
    if (windowShown) {
        if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst()))
            windowShown(*window, services);
    }
    return QGuiApplication::exec();
}

} // namespace brimvale
