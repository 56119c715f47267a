import QtQuick
import QtQuick.Layouts
import Brimvale

// A numbered card of instructions; **spans** are bold. `steps` are styled texts made by the wizard.
BvCard {
    id: list

    property var steps: []

    padding: 20
    Layout.fillWidth: true

    ColumnLayout {
        width: list.availableWidth
        spacing: 14

        Repeater {
            model: list.steps

            RowLayout {
                id: step
                required property string modelData
                required property int index
                spacing: 12
                Layout.fillWidth: true

                Rectangle {
                    width: 24
                    height: 24
                    radius: 12
                    color: Theme.bvMarigold
                    Layout.alignment: Qt.AlignTop

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.centerIn: parent
                        text: step.index + 1
                        font: BVFont.system(13, Font.Bold, true)
                        color: Theme.bvOnMarigold
                    }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: step.modelData
                    textFormat: Text.StyledText
                    font: BVFont.body
                    color: Theme.bvInk
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
