import QtQuick
import QtQuick.Layouts
import Brimvale

StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    readonly property bool failed: view.hasProblem

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    ErrorDetail {
        visible: stage.failed && stage.view.problemDetail !== ""
        text: stage.view.problemDetail
        Layout.alignment: Qt.AlignHCenter
        onCopyRequested: text => stage.wizard.copyText(text)
    }
    PrimaryButton {
        objectName: "saveTryAgain"
        visible: stage.failed
        text: qsTr("Try again")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.retrySave()
    }
    ProgressRing {
        visible: !stage.failed
        fraction: stage.view.ringFraction
        centreText: stage.view.ringText
        accessibleLabel: stage.view.ringLabel
        Layout.alignment: Qt.AlignHCenter
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "saveCounter"
        visible: !stage.failed && text !== ""
        text: stage.view.saveCounter
        textFormat: Text.PlainText
        font: BVFont.digits(16, Font.DemiBold, false)
        color: Theme.bvInk
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
}
