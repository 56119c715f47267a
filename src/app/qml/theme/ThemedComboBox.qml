pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Brimvale

// A drop-down choice in the theme: the chosen item's label on the card colour inside a thin rounded
// outline (the accent while it has the keyboard focus), a drawn chevron, and a list of the items on a
// rounded card below it, the highlighted one on a faint accent tint.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12 + (indicator ? indicator.width + spacing : 0)
    spacing: 8
    font.pixelSize: 14
    opacity: enabled ? 1 : 0.45

    delegate: T.ItemDelegate {
        id: row

        required property int index

        width: ListView.view.width
        implicitHeight: Math.max(30, implicitContentHeight + topPadding + bottomPadding)
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        text: control.textAt(index)
        font.pixelSize: control.font.pixelSize
        font.bold: control.currentIndex === index
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled

        contentItem: Text {
            Accessible.ignored: true
            text: row.text
            font: row.font
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.bvInk
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: row.highlighted || row.down ? Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g,
                                                         Theme.bvMarigold.b, Theme.dark ? 0.28 : 0.18)
                                               : "transparent"
        }
    }

    // Drawn, not the style's image: that one keeps a texture for the life of the process.
    indicator: Text {
        Accessible.ignored: true
        x: control.width - width - 12
        y: (control.height - height) / 2
        text: "▾"
        font.pixelSize: 14
        color: Theme.bvMuted
    }

    // Read out as the box's current choice.
    contentItem: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: control.displayText
        font: control.font
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.bvInk
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 32
        radius: 8
        color: control.down ? Theme.bvMist : Theme.bvCard
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus || control.popup.visible ? Theme.bvMarigold : Theme.bvLine
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // The type of the box's model of delegates is not exposed to the linter.
            // qmllint disable type
            model: control.delegateModel
            // qmllint enable type
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
        }

        background: Rectangle {
            radius: 8
            color: Theme.bvCard
            border.width: 1
            border.color: Theme.bvLine
        }
    }
}
