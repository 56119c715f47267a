import QtQuick
import QtQuick.Templates as T
import Brimvale

// One menu's title in the menu bar: a rounded accent fill while its menu is open or it is chosen.
T.MenuBarItem {
    id: control

    readonly property bool lit: control.down || control.highlighted

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    Accessible.name: Human.withoutMnemonicOf(control.text)

    contentItem: Text {
        text: Human.withoutMnemonicOf(control.text)
        textFormat: Text.PlainText
        font: BVFont.body
        color: control.lit ? Theme.bvOnMarigold : control.enabled ? Theme.bvInk : Theme.bvMuted
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 26
        radius: 6
        color: control.lit ? Theme.bvMarigold : "transparent"
    }
}
