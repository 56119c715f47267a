import QtQuick
import QtQuick.Templates as T
import Brimvale

// A choice of a radio group in the theme: an outlined ring, filled with the accent and its dot when
// chosen, the label in the body font.
T.RadioButton {
    id: control

    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight) + topPadding + bottomPadding
    padding: 4
    spacing: 10

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 22
        implicitHeight: 22
        radius: 11
        color: control.checked ? Theme.bvMarigold : Theme.bvCard
        border.width: control.checked ? 0 : 1.5
        border.color: Theme.bvMuted
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            anchors.centerIn: parent
            visible: control.checked
            width: 8
            height: 8
            radius: 4
            color: Theme.bvOnMarigold
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: BVFont.body
        color: Theme.bvInk
        verticalAlignment: Text.AlignVCenter
    }
}
