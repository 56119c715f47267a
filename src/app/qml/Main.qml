import QtQuick
import Brimvale

// The one main window. The root screen (lock, setup, missing drive, main view) goes inside it.
Window {
    id: window

    width: 1280
    height: 820
    minimumWidth: 1000
    minimumHeight: 680
    visible: true
    title: qsTr("Brimvale")
    color: Theme.bvMist
}
