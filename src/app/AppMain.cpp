#include "AppMain.h"

#include "ScreenCatalog.h"
#include "platform/DesktopPreferences.h"

#include <QGuiApplication>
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

void pinControlsStyle() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

int runApplication(int argc, char* argv[]) {
    std::optional<ScreenshotRequest> screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            if (i + 2 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            screenshot =
                ScreenshotRequest{QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2])};
            i += 2;
        } else if (std::strcmp(argv[i], "--dark") == 0 && screenshot) {
            screenshot->dark = true;
        }
    }

    if (screenshot) {
        // No display and no GPU needed: Qt's offscreen platform and software renderer.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Brimvale"));
    QGuiApplication::setOrganizationName(QStringLiteral("Brimvale"));
    pinControlsStyle();

    if (screenshot)
        return runScreenshot(*screenshot);

    DesktopPreferences::shared().startWatching();
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    engine.load(QUrl(qmlUrl(QStringLiteral("qml/Main.qml"))));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}

} // namespace brimvale
