import QtQuick
import QtQuick.Layouts
import Brimvale

// Until the main view with its sidebar is built: the notice bar and update banner, a line about the
// archive, the button for a new save, and the media browser over the whole archive.
Rectangle {
    id: main

    property var vm: null
    property var browser: null
    property var commands: null
    property NoticeCenter notices: null
    property UpdateModel updates: null

    color: Theme.bvMist

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        UrgentNoticeBar {
            Layout.fillWidth: true
            center: main.notices
            updates: main.updates
        }
        Loader {
            Layout.fillWidth: true
            active: !(main.notices?.hasNotice ?? false)
            sourceComponent: UpdateBanner {
                updates: main.updates
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            Text {
                objectName: "homeSummary"
                Layout.fillWidth: true
                text: main.vm && main.vm.archiveExists
                      ? qsTr("%1 files saved from %2 chats").arg(main.vm.archiveTotalItems).arg(main.vm.chatCount)
                      : qsTr("Nothing saved yet")
                font: BVFont.heading
                color: Theme.bvInk
            }
            PrimaryButton {
                objectName: "saveNewMediaButton"
                text: qsTr("Save new media")
                enabled: main.commands?.saveNewMediaEnabled ?? false
                onClicked: main.commands.saveNewMedia()
            }
        }
        MediaBrowser {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: main.vm !== null && main.browser !== null
            vm: main.vm
            browser: main.browser
        }
    }
}
