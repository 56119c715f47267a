import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// Which chats may be cleared on the iPhone: the summary with the check controls on the left, a row per
// chat on the right.
Rectangle {
    id: screen

    required property ArchiveViewModel vm
    property NoticeCenter notices: null

    color: Theme.bvMist

    SafeToDeletePresenter {
        id: look
        vm: screen.vm
        pausesClearing: screen.notices !== null && screen.notices.pausesClearing
    }

    Component.onCompleted: vm.refreshCoverage()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: summary
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                x: 24
                y: 24
                width: summary.availableWidth - 48
                spacing: 16

                Text {
                    text: qsTr("Safe to delete")
                    font: BVFont.title
                    color: Theme.bvInk
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("A chat is safe to clear on your iPhone when every one of its saved files has been checked against the original.")
                    font: BVFont.small
                    color: Theme.bvMuted
                    wrapMode: Text.Wrap
                }

                BvCard {
                    objectName: "holdCard"
                    visible: look.card === SafeToDeletePresenter.HoldCard
                    Layout.fillWidth: true
                    padding: 20
                    contentItem: RowLayout {
                        spacing: 10
                        SystemSymbol {
                            Layout.alignment: Qt.AlignTop
                            name: "hand.raised.fill"
                            color: Theme.bvInk
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Please don't delete any chats from your iPhone yet. The notice at the top says why.")
                            font: BVFont.bodyStrong
                            color: Theme.bvInk
                            wrapMode: Text.Wrap
                        }
                    }
                }

                BvCard {
                    objectName: "countCard"
                    visible: look.card === SafeToDeletePresenter.CountCard
                    Layout.fillWidth: true
                    padding: 20
                    contentItem: ColumnLayout {
                        spacing: 6
                        Text {
                            objectName: "safeCount"
                            text: look.countText
                            font: BVFont.system(40, Font.Bold, true)
                            color: Theme.named(look.countTint, Theme.dark)
                        }
                        Text {
                            text: qsTr("chats are safe to delete")
                            font: BVFont.body
                            color: Theme.bvMuted
                        }
                    }
                }

                ColumnLayout {
                    visible: look.showsProgress
                    Layout.fillWidth: true
                    spacing: 6
                    ProgressBar {
                        id: bar
                        objectName: "checkProgress"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: Math.max(0, screen.vm.verifyProgress)
                        background: Rectangle {
                            implicitHeight: 6
                            radius: 3
                            color: Theme.bvLine
                        }
                        contentItem: Item {
                            implicitHeight: 6
                            Rectangle {
                                width: bar.visualPosition * parent.width
                                height: parent.height
                                radius: 3
                                color: Theme.bvMarigold
                            }
                        }
                    }
                    Text {
                        objectName: "progressText"
                        text: look.progressText
                        font: BVFont.small
                        color: Theme.bvMuted
                    }
                }

                SecondaryButton {
                    objectName: "stopChecking"
                    visible: look.showsStop
                    text: qsTr("Stop checking")
                    onClicked: screen.vm.stopVerifying()
                }
                PrimaryButton {
                    objectName: "checkNow"
                    visible: !look.showsStop
                    enabled: look.canCheck
                    text: qsTr("Check now")
                    onClicked: screen.vm.verifyArchive(false)
                }

                Text {
                    objectName: "lastCheck"
                    visible: look.lastCheckText !== ""
                    Layout.fillWidth: true
                    text: look.lastCheckText
                    font: BVFont.small
                    color: Theme.named(look.lastCheckTint, Theme.dark)
                    wrapMode: Text.Wrap
                }

                Repeater {
                    model: screen.vm.coverageWarnings
                    delegate: RowLayout {
                        id: warning
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: 8
                        SystemSymbol {
                            Layout.alignment: Qt.AlignTop
                            name: "exclamationmark.triangle.fill"
                            size: 14
                            color: Theme.bvCoral
                        }
                        Text {
                            Layout.fillWidth: true
                            text: warning.modelData
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvCoral
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Only media that was in the iPhone backup can be checked. Media that was never downloaded to the iPhone, or that iCloud offloaded, is not in the backup and is not covered.")
                    font: BVFont.system(12, Font.Normal, false)
                    color: Theme.bvMuted
                    wrapMode: Text.Wrap
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.bvLine
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                objectName: "tableEmpty"
                anchors.fill: parent
                visible: !look.showsTable
                symbol: "checkmark.shield"
                title: screen.vm.indexNeedsRebuild ? qsTr("This archive's index needs rebuilding")
                                                   : qsTr("Nothing saved yet")
                description: screen.vm.indexNeedsRebuild ? qsTr("Rebuild it on the home screen, then check the files.")
                                                         : qsTr("Save from your iPhone first.")
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                visible: look.showsTable
                spacing: 0

                component HeaderText: Text {
                    font: BVFont.small
                    color: Theme.bvMuted
                    elide: Text.ElideRight
                }

                // The header's columns line up with the rows' (which keep room for the scroll bar).
                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    Layout.rightMargin: 14
                    spacing: 12
                    HeaderText { text: qsTr("Chat"); Layout.fillWidth: true; Layout.minimumWidth: 180 }
                    HeaderText { text: qsTr("Saved"); Layout.preferredWidth: 70 }
                    HeaderText { text: qsTr("Newest"); Layout.preferredWidth: 110 }
                    HeaderText { text: qsTr("Status"); Layout.preferredWidth: 220 }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.bvLine }

                ListView {
                    id: table
                    objectName: "coverageTable"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: screen.vm.coverageRowList
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                    delegate: Item {
                        id: line
                        required property string displayName
                        required property string archivedText
                        required property string newestText
                        required property string statusText
                        required property string statusSymbol
                        required property int statusTint
                        width: ListView.view.width
                        height: 40
                        RowLayout {
                            anchors.fill: parent
                            anchors.rightMargin: 14
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.minimumWidth: 180
                                spacing: 10
                                Avatar { name: line.displayName; size: 24 }
                                Text {
                                    Layout.fillWidth: true
                                    text: line.displayName
                                    textFormat: Text.PlainText
                                    font: BVFont.body
                                    color: Theme.bvInk
                                    elide: Text.ElideRight
                                    ToolTip.visible: nameHover.hovered
                                    ToolTip.text: line.displayName
                                    HoverHandler { id: nameHover }
                                }
                            }
                            Text {
                                Layout.preferredWidth: 70
                                text: line.archivedText
                                font: BVFont.body
                                color: Theme.bvInk
                            }
                            Text {
                                Layout.preferredWidth: 110
                                text: line.newestText
                                font: BVFont.body
                                color: Theme.bvMuted
                            }
                            RowLayout {
                                // A nested layout fills by default; the status column keeps its width.
                                Layout.fillWidth: false
                                Layout.preferredWidth: 220
                                spacing: 6
                                SystemSymbol {
                                    name: line.statusSymbol
                                    size: 15
                                    color: Theme.named(line.statusTint, Theme.dark)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: line.statusText
                                    font: BVFont.body
                                    color: Theme.named(line.statusTint, Theme.dark)
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Theme.bvLine
                            opacity: 0.6
                        }
                    }
                }
            }
        }
    }
}
