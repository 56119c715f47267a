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

    ColumnLayout {
        spacing: 12
        Layout.fillWidth: true

        Text {
            objectName: "stageTitle"
            text: stage.title
            textFormat: Text.PlainText
            font: BVFont.display
            color: Theme.bvInk
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Text {
            objectName: "stageMessage"
            text: stage.message
            textFormat: Text.PlainText
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * 1.3 + 3
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ColumnLayout {
        id: items
        spacing: 28
        Layout.fillWidth: true
        visible: children.length > 0
    }
}
