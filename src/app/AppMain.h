#pragma once

#include <QVariantMap>
#include <functional>

class QQuickWindow;

namespace brimvale {

class AppServices;

// Called once the main window has shown, with the window and the app's services; the end-to-end test
// program drives the app from here. The installed program passes none.
using WindowShown = std::function<void(QQuickWindow&, AppServices&)>;

// The whole program behind main(): the main window, or with
// "--screenshot SCREEN OUT.png [--dark]" one screen rendered offscreen to a PNG file.
int runApplication(int argc, char* argv[], const WindowShown& windowShown = {});

// The main window's initial properties: the services' models by the names Main.qml declares.
QVariantMap windowProperties(AppServices& services);

// Pins the Qt Quick Controls style, so that screens look the same on every desktop, and installs the
// English plural forms of the counting texts. Call after the application object exists, before any
// QML engine loads a screen.
void pinControlsStyle();

} // namespace brimvale
