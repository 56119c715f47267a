import QtQuick
import QtQuick.Layouts
import Brimvale

StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    readonly property string page: view.copyPage

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    PrimaryButton {
        id: resume
        objectName: "copyContinue"
        visible: stage.page === "stopped"
        text: qsTr("Continue")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.continueCopy()
    }

    ErrorDetail {
        visible: stage.page === "problem" && stage.view.problemDetail !== ""
        text: stage.view.problemDetail
        Layout.alignment: Qt.AlignHCenter
        onCopyRequested: text => stage.wizard.copyText(text)
    }
    PrimaryButton {
        objectName: "copyTryAgain"
        visible: stage.page === "problem"
        text: qsTr("Try again")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.tryAgainCopy()
    }

    BvCard {
        objectName: "passcodeHint"
        visible: stage.page === "copying" && stage.view.showPasscodeHint
        padding: 16
        Layout.fillWidth: true

        RowLayout {
            width: parent.width
            spacing: 12

            SystemSymbol {
                name: "iphone.radiowaves.left.and.right"
                size: 22
                color: Theme.bvMarigoldSymbol
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: Styled.text(qsTr("**Look at your iPhone now.** If it asks for your passcode, enter it so the copy can start."))
                textFormat: Text.StyledText
                font: BVFont.body
                color: Theme.bvInk
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }
    ProgressRing {
        visible: stage.page === "copying"
        fraction: stage.view.ringFraction
        centreText: stage.view.ringText
        accessibleLabel: stage.view.ringLabel
        Layout.alignment: Qt.AlignHCenter
    }
    ColumnLayout {
        visible: stage.page === "copying"
        spacing: 4
        Layout.fillWidth: true

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "copyStatus"
            text: stage.view.copyStatus
            textFormat: Text.PlainText
            font: BVFont.bodyStrong
            color: Theme.bvInk
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        // Counts up in place, in equal-width digits.
        CountingText {
            objectName: "copiedText"
            visible: text !== ""
            text: stage.view.copiedText
            font: BVFont.digits(14, Font.Normal, false)
            color: Theme.bvMuted
            Layout.fillWidth: true
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: stage.page === "copying"
        text: qsTr("A full iPhone copy can take an hour or more the first time. Later copies are much faster.")
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    SecondaryButton {
        objectName: "copyPause"
        visible: stage.page === "copying"
        text: qsTr("Pause")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.pauseCopy()
    }
    DefaultKey {
        button: resume
    }
}
