import QtQuick
import Brimvale

// One square tile of the media grid: the thumbnail, a badge for videos, voice notes and documents,
// and the marigold outline while selected. It reports clicks, double clicks and right clicks; the
// screen decides what each one does.
Item {
    id: tile
    property var tileData: ({})
    property bool selected: false
    signal picked()
    signal previewed()
    // A right click: the screen shows its one context menu for this tile.
    signal menuRequested()

    implicitWidth: 150
    implicitHeight: width
    Accessible.role: Accessible.Button
    Accessible.name: tileData.accessibleLabel || ""
    Accessible.onPressAction: tile.picked()

    ThumbnailView {
        anchors.fill: parent
        radius: 12
        source: tile.tileData.path || ""
        mediaType: tile.tileData.mediaType || "other"
    }
    Rectangle {
        visible: (tile.tileData.badge || "") !== ""
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 7
        width: badgeSymbol.implicitHeight + 12
        height: width
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.55)
        SystemSymbol {
            id: badgeSymbol
            anchors.centerIn: parent
            name: tile.tileData.badge || ""
            size: 11
            font.bold: true
            color: "white"
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: tile.selected ? Theme.bvMarigold : "transparent"
    }
    // One mouse area for both buttons: tiles come and go by the thousand while scrolling, so each is
    // kept light. The screen tells a single click from the first click of a double click.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                tile.menuRequested()
            else
                tile.picked()
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                tile.previewed()
        }
    }
}
