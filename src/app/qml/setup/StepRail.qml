import QtQuick
import QtQuick.Layouts
import Brimvale

// The wizard's left rail: the product, the steps of this run with their progress, the reassurance
// notes, and Close where the wizard may be left.
Rectangle {
    id: rail

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})

    color: Theme.bvCard

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 0

        RowLayout {
            spacing: 10
            Layout.bottomMargin: 36

            SystemSymbol {
                name: "photo.stack.fill"
                size: 22
                color: Theme.bvMarigoldSymbol
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Brimvale"
                textFormat: Text.PlainText
                font: BVFont.system(19, Font.Bold, true)
                color: Theme.bvInk
            }
        }

        Repeater {
            model: rail.view.rail

            ColumnLayout {
                id: entry
                required property var modelData
                spacing: 0
                Layout.fillWidth: true

                RowLayout {
                    objectName: "railStep" + entry.modelData.number
                    spacing: 12
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry.modelData.accessibleName

                    Rectangle {
                        width: 32
                        height: 32
                        radius: 16
                        color: entry.modelData.state === "done" ? Theme.bvLeaf
                             : entry.modelData.state === "current" ? Theme.bvMarigold : Theme.bvLine

                        SystemSymbol {
                            anchors.centerIn: parent
                            visible: entry.modelData.state === "done"
                            name: "checkmark"
                            size: 15
                            color: "white"
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: entry.modelData.state !== "done"
                            // The step's own line reads it; its number is drawn for the eye.
                            Accessible.ignored: true
                            text: entry.modelData.number
                            font: BVFont.system(14, Font.Bold, true)
                            color: entry.modelData.state === "current" ? Theme.bvOnMarigold : Theme.bvMuted
                        }
                    }
                    Text {
                        text: entry.modelData.title
                        textFormat: Text.PlainText
                        font: BVFont.system(15, entry.modelData.state === "current" ? Font.DemiBold : Font.Normal, false)
                        color: entry.modelData.state === "upcoming" ? Theme.bvMuted : Theme.bvInk
                    }
                }
                Rectangle {
                    visible: entry.modelData.hasConnector
                    width: 2
                    height: 18
                    color: entry.modelData.connectorDone ? Theme.bvLeaf : Theme.bvLine
                    Layout.leftMargin: 15
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true

            Repeater {
                model: [{ symbol: "iphone", text: qsTr("Your iPhone isn't changed") },
                        { symbol: "text.bubble", text: qsTr("Messages are never read") },
                        { symbol: "lock", text: qsTr("Your files never leave this computer") }]

                RowLayout {
                    id: note
                    required property var modelData
                    spacing: 8
                    Layout.fillWidth: true

                    SystemSymbol {
                        name: note.modelData.symbol
                        size: 13
                        color: Theme.bvMuted
                        Layout.preferredWidth: 18
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: note.modelData.text
                        textFormat: Text.PlainText
                        font: BVFont.system(13, Font.Normal, false)
                        color: Theme.bvMuted
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }
        }

        QuietButton {
            id: closeButton
            objectName: "railClose"
            visible: rail.view.closeVisible
            text: qsTr("Close")
            Layout.topMargin: 16
            onClicked: rail.wizard.close()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: closeButton.visible
        onActivated: rail.wizard.close()
    }
}
