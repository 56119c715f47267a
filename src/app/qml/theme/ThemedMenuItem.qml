import QtQuick
import QtQuick.Templates as T
import Brimvale

// An item of a themed menu: its text at the left, its action's shortcut as the platform writes it at the
// right, and a rounded accent fill while it is chosen.
T.MenuItem {
    id: control

    readonly property string shortcutText: control.action ? Human.shortcutText(control.action.shortcut) : ""
    readonly property bool lit: control.highlighted && control.enabled

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6

    // The widths of the text and of the shortcut; the content item names no part of itself, so that it
    // stays deferred.
    TextMetrics {
        id: labelMetrics

        font: BVFont.body
        text: Human.withoutMnemonicOf(control.text)
    }
    TextMetrics {
        id: keysMetrics

        font: BVFont.body
        text: control.shortcutText
    }

    contentItem: Item {
        readonly property real keysRoom: control.shortcutText !== "" ? 32 + Math.ceil(keysMetrics.advanceWidth) : 0

        // Rounded up, so that the text is not cut by a fraction of a pixel.
        implicitWidth: Math.ceil(labelMetrics.advanceWidth) + 1 + keysRoom
        implicitHeight: Math.ceil(labelMetrics.height)

        Text {
            objectName: "menuItemText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: parent.keysRoom
            anchors.verticalCenter: parent.verticalCenter
            text: labelMetrics.text
            textFormat: Text.PlainText
            font: BVFont.body
            color: control.lit ? Theme.bvOnMarigold : control.enabled ? Theme.bvInk : Theme.bvMuted
            elide: Text.ElideRight
        }
        Text {
            objectName: "shortcutText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.shortcutText
            textFormat: Text.PlainText
            font: BVFont.body
            color: control.lit ? Theme.bvOnMarigold : Theme.bvMuted
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        radius: 6
        color: control.lit ? Theme.bvMarigold : "transparent"
    }
}
