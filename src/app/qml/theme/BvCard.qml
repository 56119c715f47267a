import QtQuick
import QtQuick.Templates as T
import Brimvale

// The card every screen groups content in: its content padded by `padding` on all four edges, on a
// rounded fill with a one-point outline.
T.Frame {
    id: card

    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: 18
        color: Theme.bvCard
        border.width: 1
        border.color: Theme.bvLine
    }
}
