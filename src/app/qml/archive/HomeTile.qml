import QtQuick
import QtQuick.Layouts
import Brimvale

// One of the home screen's two tiles: a tinted symbol, a title, a detail line and a button.
BvCard {
    id: tile

    property string symbol
    property color tint
    property string title
    property string detail
    property string action
    property string buttonName
    signal performed()

    padding: 20
    implicitHeight: Math.max(190, contentItem.implicitHeight + 40)

    contentItem: ColumnLayout {
        spacing: 12
        SystemSymbol {
            name: tile.symbol
            size: 26
            color: tile.tint
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: tile.title
            textFormat: Text.PlainText
            font: BVFont.heading
            color: Theme.bvInk
            wrapMode: Text.Wrap
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: tile.detail
            font: BVFont.small
            color: Theme.bvMuted
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
        SecondaryButton {
            objectName: tile.buttonName
            text: tile.action
            onClicked: tile.performed()
        }
    }
}
