import QtQuick
import QtQuick.Layouts
import Brimvale

// One count of the done stage; the counts share the row's width equally.
Item {
    id: stat

    property string value
    property string label

    implicitHeight: column.implicitHeight
    Layout.fillWidth: true
    Layout.preferredWidth: 100

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: stat.value
            textFormat: Text.PlainText
            font: BVFont.number
            color: Theme.bvInk
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: stat.label
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
        }
    }
}
