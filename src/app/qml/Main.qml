import QtQuick
import QtQuick.Controls.Basic
import Brimvale

// The one main window: the menus with their shortcuts, the root screen the root view chooses (lock,
// setup, missing drive, main view), the usage consent prompt over it, and the Settings and preview
// windows.
ApplicationWindow {
    id: mainWindow

    property ArchiveViewModel vm: null
    property var setup: null
    property UpdateModel updates: null
    property NoticeCenter notices: null
    property UsageReporter usage: null
    property var lock: null
    property var root: null
    property var commands: null
    property var browser: null
    property var preview: null
    property SiteLinks links: null
    property SetupWizard wizard: null
    property LockScreenModel lockScreen: null
    property LockSettingsModel lockSettings: null
    // Hands out the sync sheet's one model.
    property var services: null

    width: 1280
    height: 820
    minimumWidth: 1000
    minimumHeight: 680
    visible: true
    title: qsTr("Brimvale")
    color: Theme.bvMist

    menuBar: ThemedMenuBar {
        objectName: "menuBar"

        ThemedMenu {
            title: qsTr("&File")

            Action {
                objectName: "saveNewMediaAction"
                text: qsTr("Save New Media from iPhone…")
                shortcut: "Ctrl+N"
                enabled: mainWindow.commands?.saveNewMediaEnabled ?? false
                onTriggered: mainWindow.commands.saveNewMedia()
            }
            ThemedMenuSeparator {}
            Action {
                objectName: "settingsAction"
                text: qsTr("Settings…")
                shortcut: "Ctrl+,"
                onTriggered: {
                    settingsWindow.show()
                    settingsWindow.raise()
                    settingsWindow.requestActivate()
                }
            }
            Action {
                objectName: "checkForUpdatesAction"
                text: qsTr("Check for Updates…")
                enabled: mainWindow.commands?.checkForUpdatesEnabled ?? false
                onTriggered: mainWindow.commands.checkForUpdates()
            }
            ThemedMenuItem {
                objectName: "lockItem"
                // Absent, not merely disabled, while no lock is set up.
                visible: mainWindow.commands?.lockShown ?? false
                height: visible ? implicitHeight : 0
                action: Action {
                    objectName: "lockAction"
                    text: mainWindow.commands ? mainWindow.commands.lockTitle : ""
                    shortcut: "Ctrl+Shift+L"
                    enabled: mainWindow.commands?.lockEnabled ?? false
                    onTriggered: mainWindow.commands.lock()
                }
            }
            ThemedMenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("Quit Brimvale")
                shortcut: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
        ThemedMenu {
            title: qsTr("&Help")

            Action {
                objectName: "exportDiagnosticsAction"
                text: qsTr("Export Diagnostics…")
                enabled: mainWindow.commands?.exportDiagnosticsEnabled ?? false
                onTriggered: mainWindow.commands.exportDiagnostics()
            }
        }
    }

    // The screens the lock covers. While locked they stay built, with their state (scroll positions,
    // searches), but hidden: nothing of them is drawn, reachable by mouse or keyboard, or in the
    // accessibility tree.
    FocusScope {
        id: screens

        objectName: "rootScreens"
        anchors.fill: parent
        readonly property bool locked: mainWindow.root ? mainWindow.root.screen === RootView.LockScreen : false
        readonly property int current: mainWindow.root ? mainWindow.root.coveredScreen : -1

        visible: !locked
        enabled: !locked
        focus: !locked

        RootScreenSlot {
            objectName: "setupSlot"
            anchors.fill: parent
            screen: RootView.SetupScreen
            current: screens.current
            screenSource: Qt.resolvedUrl("root/SetupScreen.qml")
            screenProperties: ({ "root": mainWindow.root, "wizard": mainWindow.wizard, "notices": mainWindow.notices,
                                 "updates": mainWindow.updates })
        }
        RootScreenSlot {
            objectName: "driveMissingSlot"
            anchors.fill: parent
            screen: RootView.DriveMissingScreen
            current: screens.current
            screenSource: Qt.resolvedUrl("root/DriveMissingScreen.qml")
            screenProperties: ({ "vm": mainWindow.vm, "notices": mainWindow.notices, "updates": mainWindow.updates })
        }
        RootScreenSlot {
            objectName: "mainSlot"
            anchors.fill: parent
            screen: RootView.MainScreen
            current: screens.current
            screenSource: Qt.resolvedUrl("archive/MainView.qml")
            screenProperties: ({ "objectName": "mainView", "vm": mainWindow.vm, "browser": mainWindow.browser,
                                 "notices": mainWindow.notices, "updates": mainWindow.updates })
        }

        // Back from the lock, the keyboard goes to the screen it covered.
        onLockedChanged: if (!locked) forceActiveFocus()
        Component.onCompleted: forceActiveFocus()
    }

    // The lock screen over them, without a transition; made afresh at each locking.
    Loader {
        id: lockLayer

        objectName: "lockLayer"
        anchors.fill: parent
        focus: screens.locked
        z: 1

        function refresh() {
            if (screens.locked && item === null)
                setSource("lock/LockScreen.qml", { "objectName": "lockScreen", "model": mainWindow.lockScreen })
            else if (!screens.locked && item !== null)
                setSource("")
        }

        Connections {
            target: screens
            function onLockedChanged() {
                lockLayer.refresh()
            }
        }
        Component.onCompleted: refresh()
    }

    UsageConsentPopup {
        objectName: "usageConsent"
        usage: mainWindow.usage
        shown: mainWindow.root?.asksAboutUsage ?? false
    }

    SettingsWindow {
        id: settingsWindow

        objectName: "settingsWindow"
        visible: false
        vm: mainWindow.vm
        setup: mainWindow.setup
        updates: mainWindow.updates
        notices: mainWindow.notices
        usage: mainWindow.usage
        links: mainWindow.links
        lock: mainWindow.lock
        lockSettings: mainWindow.lockSettings
        // The window's id is in scope inside the component at run time; the linter of Qt 6.4 does not see
        // it there.
        // qmllint disable unqualified
        syncSheet: Component {
            SyncSheetHost {
                services: mainWindow.services
                vm: mainWindow.vm
                lock: mainWindow.lock
            }
        }
        // qmllint enable unqualified
    }

    PreviewWindow {
        preview: mainWindow.preview
    }
}
