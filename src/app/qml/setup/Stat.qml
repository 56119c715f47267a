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
    Accessible.role: Accessible.StaticText
    Accessible.name: value + " " + label

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2

        Text {
            Accessible.ignored: true
            anchors.horizontalCenter: parent.horizontalCenter
            text: stat.value
            textFormat: Text.PlainText
            font: BVFont.number
            color: Theme.bvInk
        }
        Text {
            Accessible.ignored: true
            anchors.horizontalCenter: parent.horizontalCenter
            text: stat.label
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
        }
    }
}
