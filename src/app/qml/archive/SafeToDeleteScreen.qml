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
            // Narrower in the smallest window, so that the table keeps room for its status column.
            Layout.preferredWidth: screen.width < 900 ? 280 : 320
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            ColumnLayout {
                x: 24
                y: 24
                width: summary.availableWidth - 48
                spacing: 16

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Safe to delete")
                    font: BVFont.title
                    color: Theme.bvInk
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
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
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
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
                        Accessible.role: Accessible.StaticText
                        Accessible.name: look.countText + " " + look.countLabel
                        Text {
                            Accessible.ignored: true
                            objectName: "safeCount"
                            text: look.countText
                            font: BVFont.system(40, Font.Bold, true)
                            color: Theme.textOf(look.countTint, Theme.dark)
                        }
                        Text {
                            Accessible.ignored: true
                            text: look.countLabel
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
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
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
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "lastCheck"
                    visible: look.lastCheckText !== ""
                    Layout.fillWidth: true
                    text: look.lastCheckText
                    font: BVFont.small
                    color: Theme.textOf(look.lastCheckTint, Theme.dark)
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
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: warning.modelData
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvCoralText
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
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
                id: tableColumn
                // Too narrow for five columns: the saved count and the newest date go under the name,
                // and the status column keeps its whole width.
                readonly property bool narrow: width < 600
                readonly property int statusWidth: narrow ? 190 : 220
                anchors.fill: parent
                anchors.margins: 20
                visible: look.showsTable
                spacing: 0

                component HeaderText: Text {
                    Accessible.role: Accessible.ColumnHeader
                    Accessible.name: text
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
                    HeaderText { text: qsTr("Chat"); Layout.fillWidth: true; Layout.minimumWidth: 140 }
                    HeaderText { text: qsTr("Saved"); Layout.preferredWidth: 70; visible: !tableColumn.narrow }
                    HeaderText { text: qsTr("Newest"); Layout.preferredWidth: 110; visible: !tableColumn.narrow }
                    HeaderText { text: qsTr("Status"); Layout.preferredWidth: tableColumn.statusWidth }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.bvLine }

                ListView {
                    id: table
                    objectName: "coverageTable"
                    Accessible.role: Accessible.Table
                    Accessible.name: qsTr("Chats")
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: screen.vm.coverageRowList
                    ScrollBar.vertical: PageScrollBar {}
                    delegate: Item {
                        id: line
                        required property string displayName
                        required property string archivedText
                        required property string newestText
                        required property string statusText
                        required property string statusSymbol
                        required property int statusTint
                        // The table's narrow form (see tableColumn), worked out from the row's own width.
                        readonly property bool narrow: ListView.view.width < 600
                        readonly property int statusWidth: narrow ? 190 : 220
                        width: ListView.view.width
                        height: narrow ? 52 : 40
                        Accessible.role: Accessible.Row
                        Accessible.name: displayName + ", " + archivedText + ", " + newestText + ", " + statusText
                        RowLayout {
                            anchors.fill: parent
                            anchors.rightMargin: 14
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.minimumWidth: 140
                                spacing: 10
                                Avatar { name: line.displayName; size: 24 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    Text {
                                        Layout.fillWidth: true
                                        text: line.displayName
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.Cell
                                        Accessible.name: text
                                        font: BVFont.body
                                        color: Theme.bvInk
                                        elide: Text.ElideRight
                                        ToolTip.visible: nameHover.hovered
                                        ToolTip.text: line.displayName
                                        HoverHandler { id: nameHover }
                                    }
                                    Text {
                                        visible: line.narrow
                                        Layout.fillWidth: true
                                        text: qsTr("%1 saved · %2").arg(line.archivedText).arg(line.newestText)
                                        textFormat: Text.PlainText
                                        Accessible.role: Accessible.Cell
                                        Accessible.name: text
                                        font: BVFont.small
                                        color: Theme.bvMuted
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                            Text {
                                visible: !line.narrow
                                Layout.preferredWidth: 70
                                text: line.archivedText
                                Accessible.role: Accessible.Cell
                                Accessible.name: text
                                font: BVFont.body
                                color: Theme.bvInk
                            }
                            Text {
                                visible: !line.narrow
                                Layout.preferredWidth: 110
                                text: line.newestText
                                Accessible.role: Accessible.Cell
                                Accessible.name: text
                                font: BVFont.body
                                color: Theme.bvMuted
                            }
                            RowLayout {
                                // A nested layout fills by default; the status column keeps its width.
                                Layout.fillWidth: false
                                Layout.preferredWidth: line.statusWidth
                                spacing: 6
                                SystemSymbol {
                                    name: line.statusSymbol
                                    size: 15
                                    color: Theme.symbolOf(line.statusTint, Theme.dark)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: line.statusText
                                    Accessible.role: Accessible.Cell
                                    Accessible.name: text
                                    font: BVFont.body
                                    color: Theme.textOf(line.statusTint, Theme.dark)
                                    // The answer the screen exists for: wrapped onto a second line
                                    // rather than cut.
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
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
