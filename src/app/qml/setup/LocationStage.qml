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

    BvCard {
        padding: 20
        Layout.fillWidth: true

        RowLayout {
            width: parent.width
            spacing: 14

            SystemSymbol {
                name: "folder.fill"
                size: 30
                color: Theme.bvMarigoldSymbol
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "locationDescription"
                    text: stage.view.locationDescription
                    textFormat: Text.PlainText
                    font: BVFont.bodyStrong
                    color: Theme.bvInk
                    maximumLineCount: 2
                    elide: Text.ElideMiddle
                    wrapMode: Text.WrapAnywhere
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: stage.view.locationDetail !== ""
                    spacing: 6

                    SystemSymbol {
                        visible: stage.view.locationDetailIsProblem
                        name: "exclamationmark.triangle.fill"
                        size: 13
                        color: Theme.bvCoral
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "locationDetail"
                        text: stage.view.locationDetail
                        textFormat: Text.PlainText
                        font: BVFont.small
                        color: stage.view.locationDetailIsProblem ? Theme.bvCoralText : Theme.bvMuted
                    }
                }
            }
            SecondaryButton {
                objectName: "changeLocation"
                text: qsTr("Change…")
                onClicked: stage.wizard.chooseLocation()
            }
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: qsTr("Tip: if this computer is nearly full, plug in an external drive and choose it here.")
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 16
        Layout.alignment: Qt.AlignHCenter

        QuietButton {
            objectName: "locationBack"
            text: qsTr("Back")
            onClicked: stage.wizard.goTo("welcome")
        }
        PrimaryButton {
            id: next
            objectName: "locationContinue"
            text: qsTr("Continue")
            enabled: stage.view.locationContinueEnabled
            onClicked: stage.wizard.goTo("connect")
        }
    }
    DefaultKey {
        button: next
    }
}
