import QtQuick
import QtQuick.Layouts
import Brimvale

// What the watch over the backup password last concluded, with "It's off, try again" while it is unsure.
RowLayout {
    id: line

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})

    spacing: 10
    Layout.alignment: Qt.AlignHCenter

    Spinner {
        running: line.visible
        implicitWidth: 20
        implicitHeight: 20
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "watchText"
        text: line.view.watchText
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
    }
    LinkButton {
        objectName: "watchTryAgain"
        visible: line.view.watchTryAgain
        text: qsTr("It's off, try again")
        onClicked: line.wizard.goTo("checks")
    }
}
