#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;
class QTimer;

namespace brimvale {

class RootView;

// A script of actions for the end-to-end run, read from the file named by BRIMVALE_TEST_SCRIPT and
// active only then. One action a line: "wait-screen NAME" (until the root screen has that usage
// name), "wait-item NAME" (until an item of that object name is on screen), "wait-gone NAME" (until none is),
// "wait-count NAME N" (until a list of that name shows N rows or more), "click NAME" (the item's centre, left
// button, through xdotool), "wait-file PATH" (until a helper outside the app wrote that file),
// "screenshot FILE", "quit". Each finished action is written as a line to the file
// named by BRIMVALE_TEST_LOG; a wait that does not end within its limit writes "timeout …" and quits with
// status 3.
class TestScript : public QObject {
    Q_OBJECT

public:
    static constexpr auto kScriptVariable = "BRIMVALE_TEST_SCRIPT";
    static constexpr auto kLogVariable = "BRIMVALE_TEST_LOG";
    static constexpr int kPollMs = 100;
    static constexpr int kWaitLimitMs = 60'000;

    // None unless the environment names a script.
    static TestScript* fromEnvironment(QQuickWindow& window, RootView& root, QObject* parent = nullptr);

    TestScript(QStringList actions, QString logPath, QQuickWindow& window, RootView& root,
               QObject* parent = nullptr);
    void start();

    // The first item of that object name under the window (popups included) that is visible.
    static QQuickItem* findShown(QQuickWindow& window, const QString& name);

private:
    void step();
    // Scrolls every flickable around the item so that its centre is on screen.
    static void scrollIntoView(QQuickItem& item);
    void log(const QString& line);

    QStringList m_actions;
    QString m_logPath;
    QPointer<QQuickWindow> m_window;
    RootView& m_root;
    QTimer* m_timer;
    int m_waitedMs = 0;
};

} // namespace brimvale
