import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Brimvale

// The inspector column of the media browser: the selected file large, "Open" and "Show in Folder",
// and the file's facts from the index as selectable text.
Rectangle {
    id: pane
    property var browser
    color: Theme.bvMist

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            y: 16
            spacing: 14

            // Closing the column clears the selection; it sits on a row of its own so that the two
            // buttons below keep their room in the narrowest column.
            QuietButton {
                objectName: "closeInspector"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Close")
                onClicked: pane.browser.closeInspector()
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 280
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.06)
                clip: true
                PreviewContent {
                    id: content
                    objectName: "paneContent"
                    anchors.fill: parent
                    kind: pane.browser ? pane.browser.selectedKind : ""
                    path: pane.browser ? pane.browser.selectedPath : ""
                    fileName: pane.browser ? pane.browser.selectedFileName : ""
                    standIn: pane.browser ? pane.browser.selectedStandIn : ""
                }
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                PrimaryButton {
                    id: openButton
                    objectName: "previewOpen"
                    text: qsTr("Open")
                    onClicked: pane.browser.open(pane.browser.selectedItemID)
                }
                SecondaryButton {
                    objectName: "previewReveal"
                    // As tall as "Open" beside it.
                    Layout.preferredHeight: openButton.implicitHeight
                    text: qsTr("Show in Folder")
                    onClicked: pane.browser.reveal(pane.browser.selectedItemID)
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.bvLine
            }
            Repeater {
                model: pane.browser ? pane.browser.selectedFacts : []
                delegate: ColumnLayout {
                    id: fact
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.isNote ? modelData.value : modelData.label + ": " + modelData.value
                    Text {
                        Accessible.ignored: true
                        visible: !fact.modelData.isNote
                        text: fact.modelData.label
                        textFormat: Text.PlainText
                        font: BVFont.small
                        color: Theme.bvMuted
                    }
                    RowLayout {
                        spacing: 6
                        Layout.fillWidth: true
                        SystemSymbol {
                            visible: fact.modelData.isNote
                            name: "info.circle"
                            size: 12
                            color: Theme.bvMuted
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: fact.modelData.value
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font: fact.modelData.isNote ? BVFont.small : BVFont.body
                            color: fact.modelData.isNote ? Theme.bvMuted : Theme.bvInk
                            selectionColor: Theme.bvMarigold
                            selectedTextColor: Theme.bvOnMarigold
                        }
                    }
                }
            }
        }
    }
}
