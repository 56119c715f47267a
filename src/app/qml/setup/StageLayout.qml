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
    // The layout of a window of ordinary height: a smaller symbol and closer items.
    property bool compact: false

    spacing: compact ? 18 : 28

    HeroSymbol {
        objectName: "stageSymbol"
        systemName: stage.symbol
        mood: stage.mood
        size: stage.compact ? 64 : 132
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: stage.compact ? 0 : 4
    }

    // A plain column, so the wrapped title and message take their height for the stage's width at once.
    Column {
        spacing: stage.compact ? 8 : 12
        Layout.fillWidth: true

        Text {
            objectName: "stageTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // As narrow as keeps its number of lines, so that no line is left with a single word.
            width: Math.min(parent.width, TextFit.balanced(stage.title, font, parent.width))
            anchors.horizontalCenter: parent.horizontalCenter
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
        spacing: stage.spacing
        Layout.fillWidth: true
        // Full width even when no item fills it, so centred items sit in the middle.
        Layout.minimumWidth: stage.width
        visible: children.length > 0
    }
}
