import QtQuick
import QtQuick.Layouts
import Brimvale

// The common layout of every wizard stage: a large status symbol, the title, the message, then the
// stage's own items, 28 points apart.
ColumnLayout {
    id: stage

    property string symbol
    property int mood: Theme.Neutral
    property string title
    property string message
    default property alias content: items.data

    spacing: 28

    HeroSymbol {
        objectName: "stageSymbol"
        systemName: stage.symbol
        mood: stage.mood
        size: 132
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 4
    }

    // A plain column, so the wrapped title and message take their height for the stage's width at once.
    Column {
        spacing: 12
        Layout.fillWidth: true

        Text {
            objectName: "stageTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: stage.title
            textFormat: Text.PlainText
            font: BVFont.display
            color: Theme.bvInk
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "stageMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: Math.min(480, parent.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: stage.message
            textFormat: Text.PlainText
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * 1.3 + 3
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
        }
    }

    ColumnLayout {
        id: items
        spacing: 28
        Layout.fillWidth: true
        // Full width even when no item fills it, so centred items sit in the middle.
        Layout.minimumWidth: stage.width
        visible: children.length > 0
    }
}
