import QtQuick
import QtQuick.Layouts
import Brimvale

// One reassurance line of the welcome stage.
RowLayout {
    id: promise

    property string symbol
    property string text

    spacing: 14
    Layout.fillWidth: true

    SystemSymbol {
        name: promise.symbol
        size: 20
        color: Theme.bvLeafSymbol
        Layout.preferredWidth: 28
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: promise.text
        textFormat: Text.PlainText
        font: BVFont.body
        color: Theme.bvInk
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
