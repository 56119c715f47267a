import QtQuick
import QtQuick.Controls.Basic
import Brimvale

// The one main window: the menus with their shortcuts, the root screen the root view chooses (lock,
// setup, missing drive, main view), the usage consent prompt over it, and the Settings and preview
// windows.
ApplicationWindow {
    id: window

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
                enabled: window.commands?.saveNewMediaEnabled ?? false
                onTriggered: window.commands.saveNewMedia()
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
                enabled: window.commands?.checkForUpdatesEnabled ?? false
                onTriggered: window.commands.checkForUpdates()
            }
            MenuItem {
                objectName: "lockItem"
                // Absent, not merely disabled, while no lock is set up.
                visible: window.commands?.lockShown ?? false
                height: visible ? implicitHeight : 0
                action: Action {
                    objectName: "lockAction"
                    text: window.commands ? window.commands.lockTitle : ""
                    shortcut: "Ctrl+Shift+L"
                    enabled: window.commands?.lockEnabled ?? false
                    onTriggered: window.commands.lock()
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
                enabled: window.commands?.exportDiagnosticsEnabled ?? false
                onTriggered: window.commands.exportDiagnostics()
            }
        }
    }

    Loader {
        id: screen

        objectName: "rootScreen"
        anchors.fill: parent
        // Read by the end-to-end run and the tests: which screen is up.
        property string screenName: window.root ? window.root.screenName : ""
        sourceComponent: {
            switch (window.root ? window.root.screen : RootView.MainScreen) {
            case RootView.LockScreen:
                return lockScreen
            case RootView.SetupScreen:
                return setupScreen
            case RootView.DriveMissingScreen:
                return driveMissingScreen
            default:
                return mainScreen
            }
        }
    }

    Component {
        id: lockScreen

        LockScreen {
            objectName: "lockScreen"
            model: window.lockScreen
        }
    }

    Component {
        id: setupScreen

        Column {
            spacing: 0

            UrgentNoticeBar {
                width: parent.width
                center: window.notices
                updates: window.updates
            }
            Loader {
                width: parent.width
                active: window.root?.showsUpdateBanner ?? false
                sourceComponent: UpdateBanner {
                    updates: window.updates
                }
            }
            SetupWizardView {
                objectName: "setupWizard"
                width: parent.width
                height: screen.height - y
                wizard: window.wizard
            }
        }
    }

    Component {
        id: driveMissingScreen

        Column {
            spacing: 0

            UrgentNoticeBar {
                width: parent.width
                center: window.notices
                updates: window.updates
            }
            DriveMissingView {
                objectName: "driveMissing"
                width: parent.width
                height: screen.height - y
                vm: window.vm
            }
        }
    }

    Component {
        id: mainScreen

        MainView {
            objectName: "mainView"
            vm: window.vm
            browser: window.browser
            notices: window.notices
            updates: window.updates
        }
    }

    UsageConsentPopup {
        objectName: "usageConsent"
        usage: window.usage
        shown: window.root?.asksAboutUsage ?? false
    }

    SettingsWindow {
        id: settingsWindow

        objectName: "settingsWindow"
        visible: false
        vm: window.vm
        setup: window.setup
        updates: window.updates
        notices: window.notices
        usage: window.usage
        links: window.links
        lock: window.lock
        lockTab: Component {
            LockSettings {
                settings: window.lockSettings
            }
        }
        lockedPlaceholder: Component {
            LockedSettings {}
        }
        guide: Component {
            FreeUpSpaceGuide {
                notice: window.wizard ? window.wizard.guide : ({})
            }
        }
    }

    PreviewWindow {
        preview: window.preview
    }
}
