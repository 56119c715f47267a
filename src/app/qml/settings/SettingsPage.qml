import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The frame of one settings tab: its rows top to bottom, 14 apart, 24 from every edge, on the window
// colour. A page that scrolls shows its scroll bar; one that does not keeps its rows at the top.
Rectangle {
    id: page

    property bool scrolls: false
    // Shown in a window that is itself on screen: the moment a page's "each time it shows" work runs.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    default property alias rows: column.data

    color: Theme.bvMist

    Flickable {
        id: flick

        anchors.fill: parent
        clip: true
        interactive: page.scrolls
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: PageScrollBar {
            id: bar
            policy: page.scrolls && bar.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column

            x: 24
            y: 20
            width: flick.width - 48
            spacing: 12
        }
    }
}
