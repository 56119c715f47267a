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

    BvCard {
        visible: stage.view.backups.length === 0
        padding: 20
        Layout.fillWidth: true

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "noBackups"
            width: parent.width
            text: qsTr("No backups found.")
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
    ColumnLayout {
        visible: stage.view.backups.length > 0
        spacing: 10
        Layout.fillWidth: true

        Repeater {
            model: stage.view.backups

            BvCard {
                id: card
                required property var modelData
                required property int index
                padding: 14
                Layout.fillWidth: true

                RowLayout {
                    width: parent.width
                    spacing: 14

                    SystemSymbol {
                        name: "iphone"
                        size: 24
                        color: Theme.bvMarigoldSymbol
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font: BVFont.bodyStrong
                            color: Theme.bvInk
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: card.modelData.date
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvMuted
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        visible: card.modelData.encrypted
                        text: qsTr("Password-protected")
                        textFormat: Text.PlainText
                        font: BVFont.small
                        color: Theme.bvCoralText
                    }
                    SecondaryButton {
                        objectName: "useBackup_" + card.index
                        visible: !card.modelData.encrypted
                        text: qsTr("Use this one")
                        onClicked: stage.wizard.useBackup(card.index)
                    }
                }
            }
        }
    }
    Repeater {
        model: stage.view.deniedRoots

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            required property string modelData
            text: modelData
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvCoralText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
    QuietButton {
        objectName: "existingBack"
        text: qsTr("Back")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.hideExistingBackups()
    }
}
