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
    // In a window of ordinary height (the default 820 and the smallest, 680) the stages draw their
    // symbol smaller and sit closer, so that their buttons fit without scrolling; a tall window gets the
    // full-size layout.
    readonly property bool compact: area.height < 900
    readonly property int margin: compact ? 28 : 48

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
            ScrollBar.vertical: PageScrollBar {}

            Item {
                id: page
                width: area.width
                height: Math.max(area.height, holder.implicitHeight + 2 * frame.margin)

                Column {
                    id: holder
                    objectName: "stage"
                    width: Math.min(600, parent.width - 2 * frame.margin)
                    anchors.centerIn: parent

                    WelcomeStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "welcome"
                    }
                    LocationStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "location"
                    }
                    ConnectStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "connect"
                    }
                    TrustStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "trust"
                    }
                    ChecksStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "checks"
                    }
                    PasswordGuide {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "passwordGuide"
                    }
                    CopyStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "copy"
                    }
                    SaveStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "save"
                    }
                    DoneStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
                        visible: frame.stageName === "done"
                    }
                    ExistingBackupsStage {
                        wizard: frame.wizard
                        width: holder.width
                        compact: frame.compact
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
