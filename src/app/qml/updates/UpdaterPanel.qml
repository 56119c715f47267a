import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The content of the updater's own window: where the update run stands and the choices it allows.
Rectangle {
    id: panel

    property string text
    property bool working: false
    property bool canInstall: false
    property string putOffLabel

    signal installClicked()
    signal putOffClicked()
    signal closeClicked()

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 48
    color: Theme.bvMist

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            SystemSymbol {
                name: "arrow.down.circle.fill"
                size: 34
                color: Theme.bvMarigoldSymbol
                Layout.alignment: Qt.AlignTop
            }

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "updaterText"
                text: panel.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: BVFont.body
                color: Theme.bvInk
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
        }

        ProgressBar {
            objectName: "updaterProgress"
            visible: panel.working
            indeterminate: true
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            SecondaryButton {
                objectName: "updaterCloseButton"
                text: qsTr("Close")
                onClicked: panel.closeClicked()
            }

            Item {
                Layout.fillWidth: true
            }

            QuietButton {
                objectName: "updaterPutOffButton"
                visible: panel.putOffLabel !== ""
                text: panel.putOffLabel
                onClicked: panel.putOffClicked()
            }

            PrimaryButton {
                objectName: "updaterInstallButton"
                visible: panel.canInstall
                text: qsTr("Install")
                onClicked: panel.installClicked()
            }
        }
    }
}
