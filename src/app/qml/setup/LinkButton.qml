import QtQuick
import QtQuick.Templates as T
import Brimvale

// A text button in the link style, in the small font.
T.Button {
    id: control

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 4
    Accessible.name: text

    contentItem: Text {
        Accessible.ignored: true
        text: control.text
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMarigoldText
        opacity: control.down ? 0.6 : 1
    }
    background: null
}
