import QtQuick
import Brimvale

// The small picture of an archived file: its thumbnail when one is ready, else a tinted placeholder
// with the media type's symbol. Callers size and clip it.
Item {
    id: root
    property string source
    property string mediaType: "other"
    property real radius: 0
    readonly property bool ready: image.ready

    Rectangle {
        anchors.fill: parent
        visible: !image.ready
        radius: root.radius
        color: Qt.rgba(Theme.bvMuted.r, Theme.bvMuted.g, Theme.bvMuted.b, 0.12)
        SystemSymbol {
            anchors.centerIn: parent
            name: image.placeholderSymbol
            size: 28
            color: Theme.bvMuted
        }
    }
    ThumbnailImage {
        id: image
        anchors.fill: parent
        source: root.source
        mediaType: root.mediaType
        radius: root.radius
    }
}
