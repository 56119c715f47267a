import QtQuick
import Brimvale

// A system symbol named by its platform name, drawn from the icon font that stands in for it, with
// its badge (a check mark on a drive) small at the lower right where the name carries one.
Text {
    id: symbol

    property string name
    property real size: 17
    readonly property string badge: Theme.symbolBadge(name)

    text: Theme.symbol(name)
    textFormat: Text.PlainText
    font.family: Theme.symbolFontFamily
    font.pixelSize: Math.round(size)
    color: Theme.bvInk
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true

    Text {
        visible: symbol.badge !== ""
        x: symbol.width / 2 + symbol.contentWidth / 2 - width * 0.7
        y: symbol.height / 2 + symbol.contentHeight / 2 - height * 0.75
        text: symbol.badge
        textFormat: Text.PlainText
        font.family: Theme.symbolFontFamily
        font.pixelSize: Math.round(symbol.size * 0.5)
        color: symbol.color
        style: Text.Outline
        styleColor: Theme.bvMist
    }
}
