import QtQuick
import Brimvale

// The notice bar and the update banner as the shell places them at the top of a screen, for the
// screenshot tool.
Rectangle {
    id: preview

    property NoticeCenter center: null
    property UpdateModel updates: null

    width: 1000
    height: 260
    color: Theme.bvMist

    Column {
        anchors.left: parent.left
        anchors.right: parent.right

        UrgentNoticeBar {
            width: parent.width
            center: preview.center
            updates: preview.updates
        }
        UpdateBanner {
            width: parent.width
            updates: preview.updates
        }
    }
}
