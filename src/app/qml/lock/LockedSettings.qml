import QtQuick
import QtQuick.Layouts
import Brimvale

// What the Settings window shows while the app is locked: no controls, only where to unlock.
Rectangle {
    color: Theme.bvMist
    implicitWidth: 600
    implicitHeight: 460

    RowLayout {
        anchors.centerIn: parent
        spacing: 8

        SystemSymbol {
            name: "lock"
            size: 18
            color: Theme.bvMuted
        }
        Text {
            objectName: "lockedSettingsText"
            text: qsTr("Unlock Brimvale to change its settings.")
            textFormat: Text.PlainText
            font: BVFont.body
            color: Theme.bvMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
