import QtQuick
import QtQuick.Controls.Basic
import Brimvale

// One square tile of the media grid: the thumbnail, a badge for videos, voice notes and documents,
// and the marigold outline while selected. A double click is told apart from a single click.
Item {
    id: tile
    property var tileData: ({})
    property bool selected: false
    signal picked()
    signal previewed()
    signal openRequested()
    signal revealRequested()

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
    // A second click within the double-click time makes a double click, so the single click waits
    // that long before it counts.
    Timer {
        id: singleClick
        interval: Theme.doubleClickInterval
        onTriggered: tile.picked()
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onSingleTapped: singleClick.restart()
        onDoubleTapped: {
            singleClick.stop()
            tile.previewed()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    Menu {
        id: menu
        objectName: "tileMenu"
        MenuItem {
            objectName: "tileMenuOpen"
            text: qsTr("Open")
            onTriggered: tile.openRequested()
        }
        MenuItem {
            objectName: "tileMenuReveal"
            text: qsTr("Show in Folder")
            onTriggered: tile.revealRequested()
        }
    }
}
