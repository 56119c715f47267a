import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Brimvale

// A video or voice note with play/pause and a position slider. It never starts by itself; a file no
// player backend can play shows the file card instead, without an error.
Item {
    id: view
    property string path
    property string fileName
    // The symbol shown while there is no picture (a voice note, or a video without a frame).
    property string standIn: "waveform"
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property bool failed: player.error !== MediaPlayer.NoError

    // Read through an untyped reference: the position and duration are 64-bit numbers.
    readonly property var timing: player

    function pause() { player.pause() }

    onPathChanged: {
        player.stop()
        player.source = path !== "" ? "file://" + path : ""
    }

    MediaPlayer {
        id: player
        videoOutput: video
        audioOutput: AudioOutput {}
    }
    VideoOutput {
        id: video
        anchors.fill: parent
        anchors.bottomMargin: controls.height
        visible: !view.failed && player.hasVideo
    }
    SystemSymbol {
        anchors.centerIn: video
        visible: !view.failed && !player.hasVideo
        name: view.standIn
        size: 48
        color: Theme.bvMuted
    }
    FileCard {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: view.failed
        path: view.path
        fileName: view.fileName
    }
    RowLayout {
        id: controls
        visible: !view.failed
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        spacing: 8
        QuietButton {
            objectName: "playPause"
            symbol: view.playing ? "pause.circle.fill" : "play.fill"
            text: view.playing ? qsTr("Pause") : qsTr("Play")
            onClicked: view.playing ? player.pause() : player.play()
        }
        ThemedSlider {
            objectName: "position"
            Accessible.name: qsTr("Position")
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, view.timing.duration)
            value: view.timing.position
            enabled: player.seekable
            onMoved: view.timing.position = value
        }
    }
}
