pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Brimvale

StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    CommandBox {
        visible: stage.view.toolsCommand !== ""
        command: stage.view.toolsCommand
        copyName: "copyToolsCommand"
        onCopyPressed: stage.wizard.copyText(stage.view.toolsCommand)
    }
    WaitingLine {
        visible: stage.view.lookingForDevice
        text: qsTr("Looking for your iPhone…")
    }
    BvCard {
        objectName: "connectHints"
        readonly property bool wanted: stage.view.lookingForDevice && stage.view.showConnectHints
        // Comes and goes with a fade: it stays in the layout until it has faded out.
        visible: wanted || opacity > 0
        opacity: wanted ? 1 : 0
        padding: 20
        Layout.fillWidth: true

        Behavior on opacity {
            NumberAnimation {
                duration: Theme.reduceMotion ? 0 : 250
                easing.type: Easing.InOutQuad
            }
        }

        ColumnLayout {
            width: parent.width
            spacing: 10

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Not showing up?")
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
            }
            HelpLine {
                text: qsTr("Unlock your iPhone. It needs to show the home screen.")
            }
            HelpLine {
                text: qsTr("Try another cable. Some cables only charge and can't carry data.")
            }
            HelpLine {
                text: qsTr("Try another USB port on this computer, or plug in directly instead of through a hub.")
            }
        }
    }
    BvCard {
        visible: stage.view.choosingDevice
        padding: 20
        Layout.fillWidth: true

        ColumnLayout {
            width: parent.width
            spacing: 8

            Repeater {
                model: stage.view.devices

                ThemedRadio {
                    id: choice
                    required property var modelData
                    objectName: "device_" + choice.modelData.id
                    checked: choice.modelData.id === stage.view.selectedUDID
                    text: choice.modelData.label
                    onClicked: stage.wizard.selectDevice(choice.modelData.id)
                }
            }
        }
    }
    PrimaryButton {
        id: next
        objectName: "deviceContinue"
        visible: stage.view.choosingDevice
        text: qsTr("Continue")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.continueWithDevice()
    }
    DefaultKey {
        button: next
    }
}
