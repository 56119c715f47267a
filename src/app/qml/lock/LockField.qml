import QtQuick
import QtQuick.Controls.Basic as Basic
import Brimvale

// The look of every text field of the lock's views: plain text on a rounded card with a thin outline.
Basic.TextField {
    id: field

    font: BVFont.body
    color: Theme.bvInk
    placeholderTextColor: Theme.bvMuted
    selectionColor: Theme.bvMarigold
    selectedTextColor: Theme.bvOnMarigold
    leftPadding: 14
    rightPadding: 14
    implicitHeight: Math.max(46, contentHeight + topPadding + bottomPadding)
    // What a screen reader calls the field. Qt reports no name for a password field, so the label is
    // its description too.
    property string label: placeholderText

    Accessible.name: label
    Accessible.description: label

    background: Rectangle {
        radius: 12
        color: Theme.bvCard
        border.width: 1
        border.color: field.activeFocus ? Theme.bvMarigold : Theme.bvLine
        opacity: field.enabled ? 1 : 0.6
    }
}
