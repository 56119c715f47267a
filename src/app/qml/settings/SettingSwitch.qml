import QtQuick
import QtQuick.Controls.Basic
import Brimvale

// A switch that always shows its model's value: flipping it only asks for the change through
// `flipped`, and the shown state follows `on` again at once.
Switch {
    id: control

    property bool on: false
    property string label
    signal flipped(bool value)

    padding: 0
    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding
    implicitHeight: implicitIndicatorHeight + topPadding + bottomPadding
    checked: on
    text: label
    display: AbstractButton.IconOnly
    Accessible.name: label
    onToggled: {
        const value = checked
        checked = Qt.binding(() => control.on)
        flipped(value)
    }

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 26
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.bvMarigold : Theme.bvLine
        // Off, the track is outlined in the secondary text colour so that it shows on the card.
        border.width: control.checked ? 0 : 1.5
        border.color: Theme.bvMuted
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            width: 20
            height: 20
            radius: 10
            color: Theme.bvCard
            border.width: 1
            border.color: control.checked ? Theme.bvLine : Theme.bvMuted
        }
    }
    contentItem: Item {}
}
