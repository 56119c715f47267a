pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The sync sheet: back up the connected iPhone and import it, or import a backup folder that already
// exists; the backups kept in the copies folder with their sizes. It shows `vm` (the application's
// SyncSheetViewModel) and hands every action to it or to `archiveVM` (the archive model, read for its
// two folders). It closes itself with `done`; "Remove it…" asks the host for the password guide.
Rectangle {
    id: sheet

    property var vm: null
    property var archiveVM: null
    // The sheet asks for a fresh look at the devices and backups when it comes on screen.
    property bool refreshOnShow: true

    signal done
    signal passwordGuideRequested

    readonly property string archiveRoot: archiveVM ? archiveVM.archiveRoot : ""
    readonly property string backupRoot: archiveVM ? archiveVM.backupRoot : ""
    readonly property var controls: vm ? vm.controls : ({})
    readonly property color warningColour: Theme.dark ? "#FF9F0A" : "#B86200"
    readonly property color errorColour: Theme.bvCoral
    readonly property color successColour: Theme.bvLeaf

    // Set by a new error or result: the sheet scrolls to its end again once the new lines are laid out.
    property bool pinnedToEnd: false
    // "Change…" waits for the copies-folder dialog's answer before it looks at the folder again.
    property bool awaitingFolderChoice: false

    implicitWidth: 600
    implicitHeight: 680
    color: Theme.bvMist

    Component.onCompleted: if (refreshOnShow) refresh()

    function refresh() {
        vm?.refreshDevices(archiveRoot, backupRoot)
    }

    // Puts the closing note at the bottom of the visible area.
    function scrollToEnd() {
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
    }

    Connections {
        target: sheet.archiveVM
        ignoreUnknownSignals: true

        function onBackupFolderChoiceEnded() {
            if (!sheet.awaitingFolderChoice)
                return
            sheet.awaitingFolderChoice = false
            sheet.refresh()
        }
    }

    Connections {
        target: sheet.vm

        function onScrollToEndRequested() {
            sheet.pinnedToEnd = true
            sheet.scrollToEnd()
        }
    }

    component Caption: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: 12
        color: Theme.bvMuted
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    component SheetButton: SecondaryButton {
        opacity: enabled ? 1 : 0.45
        font.pixelSize: 13
        leftPadding: 12
        rightPadding: 12
        implicitHeight: 30
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 20
            Layout.bottomMargin: 10

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Sync WhatsApp media from iPhone")
                font.pixelSize: 20
                font.bold: true
                color: Theme.bvInk
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "closeButton"
                text: qsTr("Close")
                enabled: sheet.controls.close ?? true
                onClicked: {
                    sheet.archiveVM?.reloadArchive()
                    sheet.done()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.bvLine
        }

        Flickable {
            id: flick

            objectName: "syncScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            onContentHeightChanged: {
                if (!sheet.pinnedToEnd)
                    return
                sheet.scrollToEnd()
                sheet.pinnedToEnd = false
            }
            onMovementStarted: sheet.pinnedToEnd = false

            ScrollBar.vertical: ScrollBar {
                policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            ColumnLayout {
                id: content

                x: 20
                y: 20
                width: flick.width - 40
                spacing: 14

                Caption {
                    text: qsTr("Archive: ") + sheet.archiveRoot
                }

                SyncGroup {
                    title: qsTr("1. Connected iPhone (USB)")

                    RowLayout {
                        Layout.fillWidth: true

                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: qsTr("Device")
                            visible: picker.visible
                            font.pixelSize: 14
                            color: Theme.bvInk
                        }
                        ThemedComboBox {
                            id: picker

                            objectName: "devicePicker"
                            Accessible.name: qsTr("iPhone")
                            visible: (sheet.vm?.devices.length ?? 0) > 0
                            model: sheet.vm ? sheet.vm.devices : []
                            textRole: "label"
                            valueRole: "udid"
                            currentIndex: sheet.vm?.selectedDeviceIndex ?? -1
                            Layout.fillWidth: true
                            onActivated: sheet.vm.selectedDeviceUDID = currentValue
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "noDeviceText"
                            visible: !picker.visible
                            text: qsTr("No iPhone detected over USB")
                            font.pixelSize: 14
                            color: Theme.bvMuted
                            Layout.fillWidth: true
                        }
                        BusyIndicator {
                            objectName: "refreshSpinner"
                            visible: sheet.vm?.isRefreshingDevices ?? false
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        SheetButton {
                            objectName: "refreshButton"
                            text: qsTr("Refresh")
                            enabled: sheet.controls.refresh ?? false
                            onClicked: sheet.refresh()
                        }
                    }

                    RowLayout {
                        objectName: "passwordRow"
                        visible: sheet.vm?.selectedDevicePasswordOn ?? false
                        Layout.fillWidth: true

                        Caption {
                            text: qsTr("This iPhone has a backup password, so it can't be read yet.")
                            color: sheet.warningColour
                        }
                        SheetButton {
                            objectName: "removePasswordButton"
                            text: qsTr("Remove it…")
                            onClicked: {
                                sheet.done()
                                sheet.passwordGuideRequested()
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true

                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true

                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                text: qsTr("Backup location: ") + sheet.backupRoot
                                font.pixelSize: 12
                                color: Theme.bvInk
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "freeSpaceText"
                                visible: (sheet.vm?.freeSpaceText ?? "") !== ""
                                text: qsTr("Free space there: ") + (sheet.vm?.freeSpaceText ?? "")
                                font.pixelSize: 11
                                color: Theme.bvMuted
                            }
                        }
                        SheetButton {
                            objectName: "changeFolderButton"
                            text: qsTr("Change…")
                            enabled: sheet.controls.changeFolder ?? false
                            onClicked: {
                                sheet.awaitingFolderChoice = true
                                sheet.archiveVM?.chooseBackupFolder()
                            }
                        }
                    }

                    PrimaryButton {
                        objectName: "backUpButton"
                        text: qsTr("Back up iPhone & import media")
                        enabled: sheet.controls.backUp ?? false
                        font.pixelSize: 15
                        implicitHeight: 38
                        onClicked: sheet.vm.runDeviceBackupAndImport(sheet.archiveRoot, sheet.backupRoot)
                    }
                }

                SyncGroup {
                    title: qsTr("2. Or import from existing local backup")

                    Rectangle {
                        objectName: "deniedBanner"
                        visible: (sheet.vm?.deniedBackupRoots.length ?? 0) > 0
                        color: Qt.rgba(sheet.warningColour.r, sheet.warningColour.g, sheet.warningColour.b, 0.08)
                        radius: 6
                        Layout.fillWidth: true
                        implicitHeight: banner.implicitHeight + 16

                        ColumnLayout {
                            id: banner

                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 4

                            RowLayout {
                                SystemSymbol {
                                    name: "lock.fill"
                                    size: 13
                                }
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    text: qsTr("Some iPhone backups on this computer can't be read.")
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: Theme.bvInk
                                }
                            }
                            Repeater {
                                model: sheet.vm ? sheet.vm.deniedBackupRoots : []

                                Caption {
                                    required property string modelData
                                    text: modelData + qsTr(": check the folder's permissions, then click Retry.")
                                }
                            }
                            Caption {
                                text: qsTr("You can also choose a backup folder manually.")
                            }
                            SheetButton {
                                objectName: "retryButton"
                                text: qsTr("Retry")
                                onClicked: sheet.vm.refreshDetectedBackups()
                            }
                        }
                    }

                    Repeater {
                        model: sheet.vm ? sheet.vm.detectedBackups : []

                        RowLayout {
                            id: detectedRow

                            required property var modelData
                            required property int index

                            Layout.fillWidth: true

                            SystemSymbol {
                                name: "iphone"
                                size: 18
                            }
                            ColumnLayout {
                                spacing: 1
                                Layout.fillWidth: true

                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    text: detectedRow.modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: Theme.bvInk
                                }
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    text: detectedRow.modelData.detail
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: Theme.bvMuted
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                visible: detectedRow.modelData.encrypted
                                text: qsTr("Encrypted, not supported")
                                font.pixelSize: 12
                                color: sheet.warningColour
                            }
                            SheetButton {
                                objectName: "detectedUse-" + detectedRow.index
                                visible: !detectedRow.modelData.encrypted
                                text: detectedRow.modelData.buttonTitle
                                enabled: detectedRow.modelData.useEnabled
                                onClicked: sheet.vm.useBackup(detectedRow.modelData.url)
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true

                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "folderText"
                            text: (sheet.vm?.existingBackupFolder ?? "") !== "" ? sheet.vm.existingBackupFolder
                                                                                : qsTr("No backup folder selected")
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: 12
                            color: Theme.bvMuted
                            Layout.fillWidth: true
                        }
                        SheetButton {
                            objectName: "chooseFolderButton"
                            text: qsTr("Choose backup folder…")
                            enabled: sheet.controls.chooseFolder ?? false
                            onClicked: sheet.vm.chooseExistingBackupFolder()
                        }
                    }

                    RowLayout {
                        objectName: "inspectingRow"
                        visible: sheet.vm?.inspection.kind === "inspecting"

                        BusyIndicator {
                            running: parent.visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        Caption {
                            text: qsTr("Inspecting backup…")
                        }
                    }
                    Caption {
                        objectName: "inspectionLine"
                        visible: sheet.vm?.inspection.kind === "found"
                        text: sheet.vm?.inspection.line ?? ""
                        color: Theme.bvInk
                    }
                    Caption {
                        objectName: "inspectionNote"
                        visible: text !== "" && (sheet.vm?.inspection.kind === "found"
                                                 || sheet.vm?.inspection.kind === "encrypted")
                        text: sheet.vm?.inspection.note ?? ""
                        color: sheet.warningColour
                    }

                    SheetButton {
                        objectName: "importSelectedButton"
                        text: qsTr("Import from selected backup")
                        enabled: sheet.controls.importSelected ?? false
                        onClicked: sheet.vm.importFromSelectedFolder(sheet.archiveRoot, false)
                    }
                }

                SyncGroup {
                    objectName: "storedGroup"
                    title: qsTr("iPhone backups on this computer")
                    visible: (sheet.vm?.storedBackups.length ?? 0) > 0 || (sheet.vm?.isScanningBackups ?? false)

                    Caption {
                        objectName: "measuringText"
                        visible: (sheet.vm?.isScanningBackups ?? false) && (sheet.vm?.storedBackups.length ?? 0) === 0
                        text: qsTr("Measuring backups…")
                    }
                    Repeater {
                        model: sheet.vm ? sheet.vm.storedBackups : []

                        RowLayout {
                            id: storedRow

                            required property var modelData
                            required property int index

                            Layout.fillWidth: true

                            ColumnLayout {
                                spacing: 1
                                Layout.fillWidth: true

                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    text: storedRow.modelData.udid
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.family: "monospace"
                                    color: Theme.bvInk
                                }
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    text: storedRow.modelData.sizeLine
                                    font.pixelSize: 11
                                    color: Theme.bvMuted
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            SheetButton {
                                objectName: "storedUse-" + storedRow.index
                                text: qsTr("Use")
                                enabled: storedRow.modelData.useEnabled
                                onClicked: sheet.vm.useBackup(storedRow.modelData.url)
                            }
                            SheetButton {
                                objectName: "storedRemove-" + storedRow.index
                                text: qsTr("Remove…")
                                enabled: storedRow.modelData.removeEnabled
                                onClicked: sheet.vm.removeStoredBackup(storedRow.modelData.url, sheet.backupRoot)
                            }
                        }
                    }
                    Caption {
                        font.pixelSize: 11
                        text: qsTr("Kept so the next sync only copies changes. Remove a backup to free space; your archive is not affected.")
                    }
                }

                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true

                    RowLayout {
                        visible: (sheet.vm?.isRunning ?? false) || (sheet.vm?.isStarting ?? false)
                                 || (sheet.vm?.hasProgress ?? false)
                        Layout.fillWidth: true

                        ProgressBar {
                            objectName: "progressBar"
                            visible: sheet.vm?.hasProgress ?? false
                            from: 0
                            to: 1
                            palette.dark: Theme.bvMarigold
                            palette.midlight: Theme.bvLine
                            value: Math.max(0, sheet.vm?.progressFraction ?? 0)
                            Layout.fillWidth: true
                        }
                        BusyIndicator {
                            objectName: "spinner"
                            visible: !(sheet.vm?.hasProgress ?? false)
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        Item {
                            visible: !(sheet.vm?.hasProgress ?? false)
                            Layout.fillWidth: true
                        }
                        SheetButton {
                            objectName: "cancelButton"
                            visible: (sheet.vm?.isRunning ?? false) || (sheet.vm?.isStarting ?? false)
                            text: qsTr("Cancel")
                            onClicked: sheet.vm.cancel()
                        }
                    }
                    Caption {
                        objectName: "statusText"
                        text: sheet.vm?.statusMessage ?? ""
                    }
                }

                Caption {
                    objectName: "warningText"
                    visible: text !== ""
                    text: sheet.vm?.warningMessage ?? ""
                    color: sheet.warningColour
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "errorText"
                    visible: text !== ""
                    text: sheet.vm?.errorMessage ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: sheet.errorColour
                    Layout.fillWidth: true
                }

                RowLayout {
                    objectName: "importAnywayRow"
                    visible: (sheet.vm?.canImportWithoutChats ?? false) && !(sheet.vm?.isRunning ?? false)
                    Layout.fillWidth: true

                    Caption {
                        text: qsTr("Chat names and dates are unavailable, but the media files can still be archived under Unknown Contact.")
                    }
                    SheetButton {
                        objectName: "importAnywayButton"
                        text: qsTr("Import anyway")
                        enabled: sheet.controls.importAnyway ?? false
                        onClicked: sheet.vm.importFromSelectedFolder(sheet.archiveRoot, true)
                    }
                }

                SyncGroup {
                    objectName: "resultGroup"
                    title: qsTr("Import result")
                    visible: sheet.vm?.hasSummary ?? false

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "resultHeading"
                        text: sheet.vm?.summary.heading ?? ""
                        font.pixelSize: 15
                        font.bold: true
                        color: (sheet.vm?.summary.warning ?? false) ? sheet.warningColour : sheet.successColour
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "resultFailures"
                        visible: text !== ""
                        text: sheet.vm?.summary.failures ?? ""
                        font.pixelSize: 14
                        color: sheet.warningColour
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: sheet.vm?.summary.counts ?? ""
                        font.pixelSize: 14
                        color: Theme.bvInk
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Caption {
                        text: sheet.vm?.summary.note ?? ""
                    }
                }

                Caption {
                    objectName: "bottomNote"
                    font.pixelSize: 11
                    text: qsTr("Note: Media excluded from your iPhone backup (such as WhatsApp end-to-end encrypted backups or un-downloaded iCloud media) cannot be included.")
                }
            }
        }

        // While other work writes to the archive, the sheet says why it waits: a bar under the scroll
        // area, which gives up the room the bar takes, so it covers none of the sheet's lines.
        Rectangle {
            objectName: "otherWorkNote"
            visible: sheet.vm?.otherWorkRunning ?? false
            Layout.fillWidth: true
            implicitHeight: noteText.implicitHeight + 16
            color: Theme.bvCard

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.bvLine
            }
            Text {
                id: noteText

                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "otherWorkText"
                x: 20
                y: 8
                width: parent.width - 40
                text: qsTr("A save or a check is running elsewhere in the app. Importing and removing backups wait until it ends.")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.bvMuted
            }
        }
    }
}
