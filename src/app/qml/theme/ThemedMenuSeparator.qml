import QtQuick
import QtQuick.Templates as T
import Brimvale

// The thin line between groups of a themed menu.
T.MenuSeparator {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5

    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: Theme.bvLine
    }
}
