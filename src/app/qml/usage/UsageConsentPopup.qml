import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Brimvale

// Presents the consent sheet over a window for as long as `shown` holds. Neither Escape nor a click
// outside closes it: only an answer does, through the presenter's condition.
Popup {
    id: popup

    property UsageReporter usage: null
    property bool shown: false

    visible: shown
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    anchors.centerIn: T.Overlay.overlay

    background: Rectangle {
        color: Theme.bvMist
        radius: 12
        border.width: 1
        border.color: Theme.bvLine
    }

    contentItem: UsageConsentSheet {
        usage: popup.usage
    }
}
