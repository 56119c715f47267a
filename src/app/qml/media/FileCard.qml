import QtQuick
import QtQuick.Layouts
import Brimvale

// A file shown by its icon and name, for types the app cannot show itself.
ColumnLayout {
    id: card
    property string path
    property string fileName
    spacing: 10

    Item {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 64
        implicitHeight: 64
        Image {
            id: icon
            anchors.fill: parent
            source: card.path !== "" ? "image://fileicon/" + encodeURIComponent(card.path) : ""
            sourceSize.width: 64
            sourceSize.height: 64
            fillMode: Image.PreserveAspectFit
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        text: card.fileName
        textFormat: Text.PlainText
        font: BVFont.bodyStrong
        color: Theme.bvInk
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        text: qsTr("Click 'Open' to view in its default app")
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
