import QtQuick
import QtQuick.Layouts
import Brimvale

// A command for the user to type in a terminal, in monospace on a card, with a button that copies it.
BvCard {
    id: box

    property string command
    property string copyName: ""
    signal copyPressed()

    padding: 14
    Layout.fillWidth: true

    RowLayout {
        width: parent.width
        spacing: 12

        TextEdit {
            objectName: box.copyName !== "" ? box.copyName + "Text" : ""
            text: box.command
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.bvMarigold
            selectedTextColor: Theme.bvOnMarigold
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 13
            color: Theme.bvInk
            Layout.fillWidth: true
        }
        SecondaryButton {
            objectName: box.copyName
            text: qsTr("Copy")
            onClicked: box.copyPressed()
        }
    }
}
