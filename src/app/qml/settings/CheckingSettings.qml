import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// Checking every saved file again, and exporting the safe-to-delete list. Each time the page shows,
// the report is rebuilt, so "Export…" follows the current archive.
SettingsPage {
    id: tab

    property var vm: null
    readonly property var row: SettingsRules.checkingRow(vm?.isVerifying ?? false, vm?.verifyProgress ?? -1,
                                                         vm?.archiveExists ?? false)

    onOnScreenChanged: tab.refresh()
    Component.onCompleted: tab.refresh()

    function refresh() {
        if (onScreen && vm)
            vm.refreshCoverage()
    }

    SettingRow {
        symbol: "checkmark.shield"
        title: qsTr("Check every saved file again")
        detail: qsTr("Re-reads every file and compares it with the original. Takes a few minutes for large collections.")

        SecondaryButton {
            objectName: "stopCheckButton"
            visible: tab.row.showsStop
            text: qsTr("Stop")
            onClicked: tab.vm?.stopVerifying()
        }
        SecondaryButton {
            objectName: "checkAllButton"
            visible: !tab.row.showsStop
            enabled: tab.row.checkAllEnabled
            text: qsTr("Check all")
            onClicked: tab.vm?.verifyArchive(true)
        }
    }

    ProgressBar {
        id: progress

        objectName: "checkProgress"
        visible: tab.row.showsProgress
        from: 0
        to: 1
        value: Math.max(0, tab.vm?.verifyProgress ?? 0)
        Layout.fillWidth: true

        background: Rectangle {
            implicitHeight: 6
            radius: 3
            color: Theme.bvLine
        }
        contentItem: Item {
            implicitHeight: 6

            Rectangle {
                width: progress.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: Theme.bvMarigold
            }
        }
    }

    SettingRow {
        symbol: "tablecells"
        title: qsTr("Export the safe-to-delete list")
        detail: qsTr("A spreadsheet of every chat with its saved count and status.")

        SecondaryButton {
            objectName: "exportListButton"
            enabled: tab.vm?.hasCoverage ?? false
            text: qsTr("Export…")
            onClicked: tab.vm?.exportCoverageCSV()
        }
    }
}
