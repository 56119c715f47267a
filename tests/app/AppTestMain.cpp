#include "AppMain.h"
#include "core/platform/CryptoLibrary.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(BrimvalePlugin)

// Under LeakSanitizer: what GStreamer (with the SRT library one of its plugins loads), GLib and
// PulseAudio keep for the whole process on purpose, and Qt Quick's textures of the style's images
// (made through QPixmap), which Qt keeps until exit. Nothing of our own is left out.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n"
           "leak:libpulsecommon\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\n"
           "leak:libsrt-gnutls.so\n"
           "leak:QSGTexture::QSGTexture\n"
           "leak:QPixmap::fromImage\n";
}

// One application object for the whole run, offscreen with the software renderer.
int main(int argc, char* argv[]) {
    dunmere::platform::startCryptoLibrary();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    testing::InitGoogleTest(&argc, argv);
    // As the program: a widgets application, so that the file dialogs and alerts can be shown.
    QApplication app(argc, argv);
    brimvale::pinControlsStyle();
    const int result = RUN_ALL_TESTS();
    // The pool's threads (thumbnails, checks) are ended before exit, so that LeakSanitizer's exit-time
    // check does not stop the world while they are still finishing.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
