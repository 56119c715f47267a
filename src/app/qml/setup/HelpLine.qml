import QtQuick
import QtQuick.Layouts
import Brimvale

// One troubleshooting hint.
RowLayout {
    id: hint

    property string text

    spacing: 10
    Layout.fillWidth: true

    SystemSymbol {
        name: "lightbulb"
        size: 15
        color: Theme.bvMarigoldSymbol
        Layout.alignment: Qt.AlignTop
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: hint.text
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvInk
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
