import QtQuick
import Brimvale

// A system symbol named by its platform name, drawn from the icon font that stands in for it.
Text {
    property string name
    property real size: 17

    text: Theme.symbol(name)
    textFormat: Text.PlainText
    font.family: Theme.symbolFontFamily
    font.pixelSize: Math.round(size)
    color: Theme.bvInk
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
