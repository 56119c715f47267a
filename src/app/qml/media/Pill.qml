import QtQuick
import QtQuick.Templates as T
import Brimvale

// A selectable capsule of the type filter.
T.Button {
    id: control
    property bool selected: false

    implicitHeight: 32
    implicitWidth: implicitContentWidth + 28
    Accessible.role: Accessible.RadioButton
    Accessible.checked: selected
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    contentItem: Text {
        Accessible.ignored: true
        text: control.text
        textFormat: Text.PlainText
        font: BVFont.system(14, Font.Medium, true)
        color: control.selected ? Theme.bvOnMarigold : Theme.bvInk
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        color: control.selected ? Theme.bvMarigold : Theme.bvCard
        border.width: 1
        border.color: control.selected ? "transparent" : Theme.bvLine
    }
}
