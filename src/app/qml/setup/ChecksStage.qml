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

            Repeater {
                model: stage.view.checkRows

                CheckRow {
                    required property var modelData
                    title: modelData.title
                    detail: modelData.detail
                    state: modelData.state
                }
            }
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "spaceWarning"
        visible: text !== ""
        text: stage.view.spaceWarning
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    ProblemBanner {
        visible: stage.view.hasProblem
        title: stage.view.problemTitle
        message: stage.view.problemMessage
        detail: stage.view.problemDetail
        onCopyRequested: text => stage.wizard.copyText(text)
    }
    RowLayout {
        visible: stage.view.hasProblem
        spacing: 14
        Layout.alignment: Qt.AlignHCenter

        SecondaryButton {
            objectName: "useExternalDrive"
            text: qsTr("Use an external drive…")
            onClicked: stage.wizard.useAnotherDrive()
        }
        PrimaryButton {
            id: again
            objectName: "checkAgain"
            text: qsTr("Check again")
            onClicked: stage.wizard.checkAgain()
        }
    }
    DefaultKey {
        button: again
    }
}
