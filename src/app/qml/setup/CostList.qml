import QtQuick
import QtQuick.Layouts
import Brimvale

// One entry of the reset-cost card.
RowLayout {
    id: entry

    property string symbol
    property color tint
    property string title
    property string text

    spacing: 14
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + text

    SystemSymbol {
        name: entry.symbol
        size: 20
        color: entry.tint
        Layout.preferredWidth: 26
        Layout.alignment: Qt.AlignTop
    }
    ColumnLayout {
        spacing: 3
        Layout.fillWidth: true

        Text {
            text: entry.title
            textFormat: Text.PlainText
            font: BVFont.bodyStrong
            color: Theme.bvInk
        }
        Text {
            text: entry.text
            textFormat: Text.PlainText
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
