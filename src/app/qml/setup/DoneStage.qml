pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brimvale

StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    property bool showGuide: false

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    Row {
        objectName: "photoStrip"
        visible: photos.count > 0
        spacing: 8
        Layout.alignment: Qt.AlignHCenter
        Accessible.ignored: true

        Repeater {
            id: photos
            model: stage.wizard.recentPhotos

            Rectangle {
                required property int index
                required property string archiveRelPath
                required property string mediaType
                visible: index < 6
                width: visible ? 96 : 0
                height: 96
                radius: 12
                clip: true
                color: "transparent"

                ThumbnailView {
                    anchors.fill: parent
                    source: stage.wizard.archiveRoot + "/" + parent.archiveRelPath
                    mediaType: parent.mediaType
                }
            }
        }
    }
    BvCard {
        visible: stage.view.showStats
        padding: 14
        Layout.fillWidth: true

        RowLayout {
            width: parent.width
            spacing: 0

            Stat {
                objectName: "statNew"
                value: stage.view.newItems
                label: stage.view.newItemsLabel
            }
            Rectangle {
                width: 1
                height: 40
                color: Theme.bvLine
            }
            Stat {
                value: stage.view.chats
                label: stage.view.chatsLabel
            }
            Rectangle {
                width: 1
                height: 40
                color: Theme.bvLine
            }
            Stat {
                value: stage.view.alreadySaved
                label: qsTr("already saved")
            }
        }
    }
    BvCard {
        visible: stage.view.offersCopyChoice
        padding: 16
        Layout.fillWidth: true

        CheckBox {
            id: removeCopy
            objectName: "removeTemporaryCopy"
            width: parent.width
            checked: stage.view.removeTemporaryCopy
            onToggled: stage.wizard.setRemoveTemporaryCopy(checked)
            text: qsTr("Delete the temporary iPhone copy")

            indicator: Rectangle {
                x: removeCopy.leftPadding
                y: removeCopy.topPadding + (removeCopy.availableHeight - height) / 2
                implicitWidth: 22
                implicitHeight: 22
                radius: 6
                color: removeCopy.checked ? Theme.bvMarigold : Theme.bvCard
                border.width: removeCopy.checked ? 0 : 1
                border.color: Theme.bvMuted

                SystemSymbol {
                    anchors.centerIn: parent
                    visible: removeCopy.checked
                    name: "checkmark"
                    size: 16
                    color: Theme.bvOnMarigold
                }
            }
            contentItem: ColumnLayout {
                spacing: 2

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    leftPadding: removeCopy.indicator.width + removeCopy.spacing
                    text: removeCopy.text
                    textFormat: Text.PlainText
                    font: BVFont.bodyStrong
                    color: Theme.bvInk
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    leftPadding: removeCopy.indicator.width + removeCopy.spacing
                    text: stage.view.copyChoiceDetail
                    textFormat: Text.PlainText
                    font: BVFont.small
                    color: Theme.bvMuted
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }
    BvCard {
        objectName: "backupReminder"
        visible: stage.view.showReminder
        padding: 16
        Layout.fillWidth: true

        ColumnLayout {
            width: parent.width
            spacing: 4

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Do you also back up this iPhone to a computer?")
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: stage.view.reminderText
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            CommandBox {
                command: stage.view.reminderCommand
                copyName: "copyReminderCommand"
                onCopyPressed: stage.wizard.copyText(stage.view.reminderCommand)
                Layout.topMargin: 6
            }
        }
    }
    RowLayout {
        spacing: 14
        Layout.alignment: Qt.AlignHCenter

        SecondaryButton {
            objectName: "spaceGuide"
            visible: stage.view.showGuideButton
            text: qsTr("How to free up iPhone space")
            onClicked: {
                stage.wizard.showSpaceGuide()
                stage.showGuide = true
            }
        }
        PrimaryButton {
            id: showMedia
            objectName: "showMyMedia"
            text: qsTr("Show my media")
            onClicked: stage.wizard.finish()
        }
    }
    DefaultKey {
        button: showMedia
        active: !stage.showGuide
    }
    Popup {
        objectName: "spaceGuideSheet"
        parent: Overlay.overlay
        visible: stage.showGuide
        modal: true
        anchors.centerIn: parent
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: stage.showGuide = false

        FreeUpSpaceGuide {
            notice: stage.wizard.guide
            onDone: stage.showGuide = false
        }
    }
}
