import QtQuick
import Brimvale

// One of the screens under the lock (wizard, missing drive, main view): built when it is chosen, faded
// in and out (ease-in-out over 0.3 s, at once with Reduce Motion), and let go once it has faded out. It
// holds the keyboard focus while chosen, so that Return reaches the screen's default button.
Loader {
    id: slot

    // The `RootView` screen this slot shows, the one chosen now, and what to build it from.
    property int screen: -1
    property int current: -1
    property url screenSource
    property var screenProperties: ({})
    readonly property bool chosen: current === screen

    function refresh() {
        if (chosen && item === null)
            setSource(screenSource, screenProperties)
        else if (!chosen && opacity === 0 && item !== null)
            setSource("")
    }

    opacity: chosen ? 1 : 0
    visible: opacity > 0
    enabled: chosen
    focus: chosen
    z: chosen ? 1 : 0

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation {
            duration: 300
            easing.type: Easing.InOutQuad
        }
    }

    // A screen shown anew takes the keyboard (not while the lock hides it).
    onLoaded: if (chosen && visible) forceActiveFocus()
    onChosenChanged: refresh()
    onOpacityChanged: refresh()
    Component.onCompleted: refresh()
}
