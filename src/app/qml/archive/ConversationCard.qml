import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Brimvale

// One chat of a gallery: its avatar, name and number of items. Pressing it opens the chat's media.
T.AbstractButton {
    id: card

    property string name
    property string countText

    implicitHeight: 86
    implicitWidth: 210
    hoverEnabled: true
    Accessible.name: name + ", " + countText
    Accessible.description: qsTr("Shows this chat's media")
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: 16
        color: Theme.bvCard
        border.width: card.hovered ? 2 : 1
        border.color: card.hovered ? Theme.bvMarigold : Theme.bvLine
    }
    contentItem: RowLayout {
        spacing: 14
        Avatar {
            name: card.name
            size: 50
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: card.countText
                font: BVFont.small
                color: Theme.bvMuted
            }
        }
    }
    leftPadding: 14
    rightPadding: 14
    topPadding: 14
    bottomPadding: 14
}
