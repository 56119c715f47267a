import QtQuick
import Brimvale

// The large view of one file by what it is: a picture, a player, or its icon and name.
Item {
    id: content
    property string kind    // "picture", "player" or "file"
    property string path
    property string fileName
    property string standIn: "waveform"

    function pause() {
        if (player.item)
            (player.item as PlayerView).pause()
    }

    PreviewImage {
        id: picture
        objectName: "previewPicture"
        anchors.fill: parent
        anchors.margins: 6
        visible: content.kind === "picture"
        source: content.kind === "picture" ? content.path : ""
    }
    Column {
        anchors.centerIn: parent
        spacing: 6
        visible: content.kind === "picture" && picture.status === PreviewImage.Failed
        SystemSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "photo"
            size: 28
            color: Theme.bvMuted
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Unable to render image")
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
        }
    }
    // A player exists only while a video or voice note is shown.
    Loader {
        id: player
        anchors.fill: parent
        active: content.kind === "player"
        source: "PlayerView.qml"
    }
    Binding {
        target: player.item
        when: player.status === Loader.Ready
        property: "path"
        value: content.path
    }
    Binding {
        target: player.item
        when: player.status === Loader.Ready
        property: "fileName"
        value: content.fileName
    }
    Binding {
        target: player.item
        when: player.status === Loader.Ready
        property: "standIn"
        value: content.standIn
    }
    FileCard {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: content.kind === "file"
        path: content.kind === "file" ? content.path : ""
        fileName: content.fileName
    }
}
