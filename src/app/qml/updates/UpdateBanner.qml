import QtQuick
import QtQuick.Layouts
import Brimvale

// The quiet banner offering an update that a scheduled check found. Takes no space while nothing is
// offered.
Item {
    id: banner

    property UpdateModel updates: null
    readonly property bool shown: updates !== null && updates.available !== ""

    visible: shown
    implicitWidth: shown ? row.implicitWidth + 40 : 0
    implicitHeight: shown ? row.implicitHeight + 20 : 0

    Rectangle {
        anchors.fill: parent
        color: Theme.bvCard

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.bvLine
        }
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 14

        SystemSymbol {
            name: "arrow.down.circle.fill"
            size: 22
            color: Theme.bvMarigoldSymbol
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            spacing: 2
            Layout.alignment: Qt.AlignVCenter

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "bannerTitle"
                text: banner.updates ? banner.updates.bannerTitle : ""
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Your saved media and settings stay as they are.")
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        QuietButton {
            objectName: "laterButton"
            text: qsTr("Later")
            Accessible.name: text
            Accessible.ignored: !banner.shown
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.updates.dismiss()
        }

        SecondaryButton {
            objectName: "updateButton"
            text: qsTr("Update")
            Accessible.name: text
            Accessible.ignored: !banner.shown
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.updates.checkForUpdates()
        }
    }
}
