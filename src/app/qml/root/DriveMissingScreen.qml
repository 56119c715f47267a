import QtQuick
import Brimvale

// The archive's drive is unplugged: the urgent notice bar above the missing-drive screen.
Item {
    id: driveScreen

    required property ArchiveViewModel vm
    property NoticeCenter notices: null
    property UpdateModel updates: null

    UrgentNoticeBar {
        id: bar

        width: parent.width
        center: driveScreen.notices
        updates: driveScreen.updates
    }
    DriveMissingView {
        objectName: "driveMissing"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        vm: driveScreen.vm
    }
}
