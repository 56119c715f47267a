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

        ColumnLayout {
            width: parent.width
            spacing: 14

            Promise {
                symbol: "lock.shield"
                text: qsTr("Your photos and videos never leave this computer.")
            }
            Promise {
                symbol: "text.bubble"
                text: qsTr("Your messages are never read. Only photos, videos, voice notes and documents are saved.")
            }
            Promise {
                symbol: "iphone"
                text: qsTr("Nothing on your iPhone is changed or deleted.")
            }
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: qsTr("It takes about 10 minutes of your time, then the computer does the rest.")
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    PrimaryButton {
        id: start
        objectName: "getStarted"
        text: qsTr("Get started")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.goTo("location")
    }
    QuietButton {
        objectName: "existingBackups"
        text: qsTr("I already have an iPhone backup on this computer")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.showExistingBackups()
    }
    DefaultKey {
        button: start
    }
}
