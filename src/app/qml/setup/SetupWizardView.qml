import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brimvale

// The setup wizard: the rail of steps on the left and, on the right, the stage of the current step,
// centred in a scrolling area.
Rectangle {
    id: frame

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    readonly property string stageName: wizard ? view.stage : ""

    color: Theme.bvMist

    RowLayout {
        anchors.fill: parent
        spacing: 0

        StepRail {
            wizard: frame.wizard
            Layout.preferredWidth: 270
            Layout.fillHeight: true
        }
        Rectangle {
            width: 1
            color: Theme.bvLine
            Layout.fillHeight: true
        }
        Flickable {
            id: area
            objectName: "stageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: page.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Item {
                id: page
                width: area.width
                height: Math.max(area.height, holder.implicitHeight + 96)

                Column {
                    id: holder
                    objectName: "stage"
                    width: Math.min(600, parent.width - 96)
                    anchors.centerIn: parent

                    WelcomeStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "welcome"
                    }
                    LocationStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "location"
                    }
                    ConnectStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "connect"
                    }
                    TrustStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "trust"
                    }
                    ChecksStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "checks"
                    }
                    PasswordGuide {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "passwordGuide"
                    }
                    CopyStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "copy"
                    }
                    SaveStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "save"
                    }
                    DoneStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "done"
                    }
                    ExistingBackupsStage {
                        wizard: frame.wizard
                        width: holder.width
                        visible: frame.stageName === "existingBackups"
                    }
                }
            }
        }
    }

    property bool shown: false
    Component.onCompleted: shown = true
    onStageNameChanged: if (shown) fade.restart()
    NumberAnimation {
        id: fade
        target: holder
        property: "opacity"
        from: 0.4
        to: 1
        duration: Theme.reduceMotion ? 0 : 250
        easing.type: Easing.InOutQuad
    }
}
