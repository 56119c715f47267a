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

    menuBar: MenuBar {
        objectName: "menuBar"

        Menu {
            title: qsTr("&File")

            Action {
                objectName: "saveNewMediaAction"
                text: qsTr("Save New Media from iPhone…")
                shortcut: "Ctrl+N"
                enabled: mainWindow.commands?.saveNewMediaEnabled ?? false
                onTriggered: mainWindow.commands.saveNewMedia()
            }
            MenuSeparator {}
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
            MenuItem {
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
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("Quit Brimvale")
                shortcut: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
        Menu {
            title: qsTr("&Help")

            Action {
                objectName: "exportDiagnosticsAction"
                text: qsTr("Export Diagnostics…")
                enabled: mainWindow.commands?.exportDiagnosticsEnabled ?? false
                onTriggered: mainWindow.commands.exportDiagnostics()
            }
        }
    }

    Loader {
        id: screenLoader

        objectName: "rootScreen"
        anchors.fill: parent
        readonly property int screenValue: mainWindow.root ? mainWindow.root.screen : -1

        // A screen is built when the choice changes; the models it shows are the same objects for the
        // whole run, so they are handed over once.
        function show() {
            const w = mainWindow
            switch (screenValue) {
            case RootView.LockScreen:
                setSource("lock/LockScreen.qml", { "objectName": "lockScreen", "model": w.lockScreen })
                break
            case RootView.SetupScreen:
                setSource("root/SetupScreen.qml", { "root": w.root, "wizard": w.wizard, "notices": w.notices,
                                                    "updates": w.updates })
                break
            case RootView.DriveMissingScreen:
                setSource("root/DriveMissingScreen.qml", { "vm": w.vm, "notices": w.notices, "updates": w.updates })
                break
            case RootView.MainScreen:
                setSource("archive/MainView.qml", { "objectName": "mainView", "vm": w.vm, "browser": w.browser,
                                                    "notices": w.notices, "updates": w.updates })
                break
            default:
                setSource("")
            }
        }
        onScreenValueChanged: show()
        Component.onCompleted: show()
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
