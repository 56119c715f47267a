import QtQuick
import QtQuick.Controls
import Brimvale

// A page's vertical scroll bar: always drawn while the page is taller than its view, so that the user
// sees there is more below, and not drawn at all when everything fits.
ScrollBar {
    id: bar

    readonly property bool scrolls: size < 0.999

    policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    minimumSize: 0.08

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Theme.bvMuted
        opacity: bar.pressed ? 0.9 : bar.hovered ? 0.75 : 0.55
    }
}
