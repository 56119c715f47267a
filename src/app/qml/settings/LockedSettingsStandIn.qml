import QtQuick
import Brimvale

// What the Settings window shows while the app is locked, until the lock gives its own placeholder:
// nothing of the settings, only where to unlock.
Rectangle {
    implicitWidth: 600
    implicitHeight: 460
    color: Theme.bvMist

    Column {
        anchors.centerIn: parent
        spacing: 12

        SystemSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock.fill"
            size: 40
            color: Theme.bvMarigold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Brimvale is locked")
            font: BVFont.heading
            color: Theme.bvInk
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Unlock it in the main window to change settings.")
            font: BVFont.body
            color: Theme.bvMuted
        }
    }
}
