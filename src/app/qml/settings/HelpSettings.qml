import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Brimvale

// Help: the free-up-space guide, the welcome steps again, a save from a backup folder and the
// diagnostics export. Nothing here restarts the wizard while a save runs.
SettingsPage {
    id: tab

    property var vm: null
    property var setup: null
    property UsageReporter usage: null
    // The urgent notice in force (its `pausesClearing` and `message`), for the free-up-space guide.
    property var notices: null
    // The sync sheet, given by the application as a window of its own (made on first use and kept);
    // a plain stand-in sheet shows while it is missing.
    property Component syncSheet: null
    property var syncWindow: null

    readonly property bool saving: setup?.isWorking ?? false

    scrolls: true

    // The sync sheet's route for an iPhone with a backup password: a returning save in the main
    // window's wizard.
    function openPasswordGuide() {
        if (saving || !setup || !vm)
            return
        setup.startReturningRun()
        vm.isShowingSetup = true
    }

    // Shows the sync sheet's window over this one, made the first time.
    function openSyncSheet() {
        if (!syncSheet) {
            syncPopup.open()
            return
        }
        if (!syncWindow) {
            syncWindow = syncSheet.createObject(tab, {
                    "transientParent": tab.Window.window
                })
            syncWindow.passwordGuideRequested.connect(tab.openPasswordGuide)
        }
        syncWindow.present()
    }

    SettingRow {
        symbol: "sparkles"
        title: qsTr("How to free up iPhone space")
        detail: qsTr("Step-by-step instructions for WhatsApp on your iPhone.")

        SecondaryButton {
            objectName: "showGuideButton"
            text: qsTr("Show")
            onClicked: guideSheet.open()
        }
    }

    SettingRow {
        symbol: "arrow.counterclockwise"
        title: qsTr("Show the welcome steps again")
        detail: qsTr("Walks through setup from the beginning.")

        SecondaryButton {
            objectName: "startWelcomeButton"
            enabled: !tab.saving
            text: qsTr("Start")
            onClicked: {
                if (!tab.setup || !tab.vm)
                    return
                tab.setup.startFirstRun()
                tab.vm.isShowingSetup = true
            }
        }
    }

    SettingRow {
        symbol: "folder.badge.gearshape"
        title: qsTr("Save from a backup folder")
        detail: qsTr("For an iPhone backup copied from another computer.")

        SecondaryButton {
            objectName: "chooseBackupButton"
            text: qsTr("Choose…")
            onClicked: {
                tab.usage?.usedFeature("advanced_import")
                tab.openSyncSheet()
            }
        }
    }

    SettingRow {
        symbol: "stethoscope"
        title: qsTr("Export diagnostics")
        detail: qsTr("A small file to send us if something goes wrong. It has no names, numbers or photos.")

        SecondaryButton {
            objectName: "exportDiagnosticsButton"
            enabled: tab.vm?.archiveExists ?? false
            text: qsTr("Export…")
            onClicked: tab.vm?.exportDiagnostics()
        }
    }

    component SheetHost: Popup {
        id: host

        property Component content: null
        property Component standIn: null

        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            color: Theme.bvMist
            radius: 12
            border.width: 1
            border.color: Theme.bvLine
        }

        // A sheet closes itself by its signal `done`.
        Loader {
            id: sheetLoader

            active: host.visible
            sourceComponent: host.content ? host.content : host.standIn
        }

        Connections {
            target: sheetLoader.item
            ignoreUnknownSignals: true

            function onDone() {
                host.close()
            }
        }
    }

    T.Popup {
        id: guideSheet

        objectName: "guideSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: T.Popup.CloseOnEscape
        onAboutToShow: tab.usage?.usedFeature("space_guide")

        FreeUpSpaceGuide {
            notice: ({
                    "onlyNotice": tab.notices?.pausesClearing ?? false,
                    "notice": tab.notices?.message ?? ""
                })
            onDone: guideSheet.close()
        }
    }

    SheetHost {
        id: syncPopup

        objectName: "syncSheet"
        standIn: Component {
            SheetStandIn {
                heading: qsTr("Save from a backup folder")
            }
        }
    }
}
