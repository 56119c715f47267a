import QtQuick
import QtQuick.Layouts
import Brimvale

// The urgent notice in force, above every screen, with "Read more" when the notice links to the
// product's site and "Update" when the feed already offers the fixed build. Takes no space while no
// notice is in force.
Item {
    id: bar

    property NoticeCenter center: null
    property UpdateModel updates: null
    readonly property bool shown: center !== null && center.hasNotice

    visible: shown
    implicitWidth: shown ? row.implicitWidth + 40 : 0
    implicitHeight: shown ? row.implicitHeight + 24 : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: shown ? center.message : ""

    Rectangle {
        anchors.fill: parent
        color: Theme.bvCard

        Rectangle {
            anchors.fill: parent
            color: Theme.bvCoral
            opacity: 0.12
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            color: Theme.bvCoral
        }
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 14

        SystemSymbol {
            name: "exclamationmark.triangle.fill"
            size: 24
            color: Theme.bvCoral
            Layout.alignment: Qt.AlignVCenter
        }

        // The message is data: plain text, selectable so that it can be copied.
        TextEdit {
            objectName: "noticeMessage"
            text: bar.center ? bar.center.message : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: BVFont.bodyStrong
            color: Theme.bvInk
            selectionColor: Theme.bvMarigold
            selectedTextColor: Theme.bvOnMarigold
            Layout.fillWidth: true
            Layout.minimumWidth: 320
            Layout.alignment: Qt.AlignVCenter
        }

        Item {
            Layout.minimumWidth: 8
            implicitWidth: 8
        }

        Text {
            id: readMore

            objectName: "readMoreLink"
            visible: bar.center !== null && bar.center.hasReadMore
            text: qsTr("Read more")
            textFormat: Text.PlainText
            font.family: BVFont.body.family
            font.pixelSize: BVFont.body.pixelSize
            font.weight: BVFont.body.weight
            font.underline: readMoreHover.hovered
            color: Theme.bvInk
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.ignored: !bar.shown
            Accessible.onPressAction: bar.center.openReadMore()

            HoverHandler {
                id: readMoreHover
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                onTapped: bar.center.openReadMore()
            }
        }

        PrimaryButton {
            objectName: "noticeUpdateButton"
            Accessible.name: text
            Accessible.ignored: !bar.shown
            visible: bar.center !== null && bar.center.hasFix
            text: qsTr("Update")
            Layout.alignment: Qt.AlignVCenter
            onClicked: bar.updates.checkForUpdates()
        }
    }
}
