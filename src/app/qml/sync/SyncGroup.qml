import QtQuick
import QtQuick.Layouts
import Brimvale

// One titled group of the sync sheet: its title above its items, on the theme's card.
BvCard {
    id: group

    property string title
    default property alias items: groupColumn.data

    padding: 12
    Layout.fillWidth: true

    ColumnLayout {
        id: groupColumn

        width: parent.width
        spacing: 8

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: group.title
            font.pixelSize: 13
            font.bold: true
            color: Theme.bvInk
        }
    }
}
