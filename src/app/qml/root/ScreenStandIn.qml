import QtQuick
import QtQuick.Layouts
import Brimvale

// A plain stand-in for a screen that is not built yet: its name and one line about what it will show.
Rectangle {
    id: standIn

    property string title
    property string message
    // Shown under the message when set (for example the name of the missing drive).
    property string detail

    color: Theme.bvMist

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 560)
        spacing: 10

        Text {
            objectName: "standInTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: standIn.title
            font: BVFont.title
            color: Theme.bvInk
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: standIn.message
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            text: standIn.detail
            textFormat: Text.PlainText
            font: BVFont.bodyStrong
            color: Theme.bvInk
            wrapMode: Text.WordWrap
        }
    }
}
