import QtQuick
import QtQuick.Window
import Brimvale

// The preview window: one file shown large, closed with Escape or Space (and by the app lock).
Window {
    id: window
    property var preview
    width: 900
    height: 680
    title: preview ? preview.fileName : ""
    visible: preview ? preview.open : false
    color: Theme.bvMist

    onClosing: preview.close()
    // Opened, it takes the keyboard, so that Escape or Space closes it at once.
    onVisibleChanged: {
        if (visible) {
            window.requestActivate()
            content.forceActiveFocus()
        } else {
            content.pause()
        }
    }

    PreviewContent {
        id: content
        objectName: "windowContent"
        anchors.fill: parent
        anchors.margins: 12
        focus: true
        kind: window.preview ? window.preview.kind : ""
        path: window.preview && window.preview.open ? window.preview.path : ""
        fileName: window.preview ? window.preview.fileName : ""
        standIn: window.preview ? window.preview.standIn : ""
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Space) {
                window.preview.close()
                event.accepted = true
            }
        }
    }
}
