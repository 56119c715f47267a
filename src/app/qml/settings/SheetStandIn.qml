import QtQuick
import QtQuick.Layouts
import Brimvale

// What a sheet of the Settings window shows while the application gives none: its heading and Done.
Item {
    id: standIn

    property string heading
    signal done

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: standIn.heading
            font: BVFont.heading
            color: Theme.bvInk
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("This is not available yet.")
            font: BVFont.body
            color: Theme.bvMuted
        }
        SecondaryButton {
            objectName: "standInDoneButton"
            text: qsTr("Done")
            Layout.alignment: Qt.AlignRight
            onClicked: standIn.done()
        }
    }
}
