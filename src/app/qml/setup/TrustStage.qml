import QtQuick
import QtQuick.Layouts
import Brimvale

StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    readonly property string page: view.trustPage

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    InstructionList {
        visible: stage.page === "denied"
        steps: [Styled.text(qsTr("Unplug the cable from your iPhone.")),
                Styled.text(qsTr("Wait 3 seconds, then plug it back in.")),
                Styled.text(qsTr("When your iPhone asks **Trust This Computer?**, tap **Trust**."))]
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: stage.page === "denied"
        text: Styled.text(qsTr("If the question doesn't come back: on your iPhone open **Settings › General › Transfer or Reset iPhone › Reset › Reset Location & Privacy**, then plug in again."))
        textFormat: Text.StyledText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    InstructionList {
        visible: stage.page === "waiting"
        steps: [Styled.text(qsTr("Unlock your iPhone.")),
                Styled.text(qsTr("Tap **Trust** when it asks *Trust This Computer?*")),
                Styled.text(qsTr("Enter your iPhone passcode (the one you use to unlock it)."))]
    }
    WaitingLine {
        visible: stage.page === "waiting"
        text: qsTr("Waiting for your iPhone…")
    }
}
