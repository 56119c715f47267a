import QtQuick
import Brimvale

// Where the saved media and the temporary iPhone copies live, and the copies kept now with their sizes.
// Each time the page shows, the copies folder is scanned again.
SettingsPage {
    id: tab

    property var vm: null
    property var notices: null

    scrolls: true
    onOnScreenChanged: tab.refresh()
    Component.onCompleted: tab.refresh()

    function refresh() {
        if (onScreen && vm)
            vm.refreshHome()
    }

    SettingRow {
        objectName: "archiveRow"
        symbol: "photo.stack"
        title: qsTr("Your saved media")
        detail: SettingsRules.shortPath(tab.vm?.archiveRoot ?? "")

        SecondaryButton {
            objectName: "showArchiveButton"
            text: qsTr("Show")
            onClicked: tab.vm?.openArchiveInFinder()
        }
        SecondaryButton {
            objectName: "changeArchiveButton"
            text: qsTr("Change…")
            onClicked: tab.vm?.chooseArchiveFolder()
        }
    }

    SettingRow {
        objectName: "copiesFolderRow"
        symbol: "iphone"
        title: qsTr("Temporary iPhone copies")
        detail: SettingsRules.shortPath(tab.vm?.backupRoot ?? "")

        SecondaryButton {
            objectName: "changeCopiesButton"
            text: qsTr("Change…")
            onClicked: tab.vm?.chooseBackupFolder()
        }
    }

    Repeater {
        objectName: "copyRows"
        onItemAdded: (index, item) => item.deleteRequested.connect(url => tab.vm?.deleteStoredCopy(url))
        model: SettingsRules.listsCopies(tab.notices?.pausesClearing ?? false) ? (tab.vm?.storedCopyList ?? null) : null

        delegate: SettingRow {
            id: copyRow

            required property string url
            required property var bytes
            signal deleteRequested(string url)

            objectName: "copyRow"
            symbol: "externaldrive"
            title: SettingsRules.copyTitleFor(copyRow.bytes)
            detail: qsTr("Not needed once your media is saved. Keeping it makes the next save faster.")

            SecondaryButton {
                objectName: "deleteCopyButton"
                text: qsTr("Delete")
                onClicked: copyRow.deleteRequested(copyRow.url)
            }
        }
    }
}
