import QtQuick
import QtQuick.Templates as T
import Brimvale

// A menu in the theme: a rounded card with a thin outline, as wide as its widest item.
T.Menu {
    id: control

    // The widest item's own width, so that no text or shortcut is cut.
    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, widestItem + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 6
    margins: 0
    overlap: 1

    delegate: ThemedMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 220
        implicitHeight: 36
        radius: 10
        color: Theme.bvCard
        border.width: 1
        border.color: Theme.bvLine
    }
}
