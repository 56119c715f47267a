import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// Past saves: one card per import run, newest first, with what it did.
Rectangle {
    id: list

    required property ArchiveViewModel vm

    color: Theme.bvMist

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.leftMargin: 28
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            text: qsTr("Past saves")
            font: BVFont.title
            color: Theme.bvInk
        }

        EmptyState {
            objectName: "runsEmpty"
            visible: list.vm.importRunList.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "clock"
            title: qsTr("No saves yet")
            description: qsTr("Each time you save from your iPhone, it's listed here.")
        }

        ListView {
            id: runs
            objectName: "runList"
            visible: list.vm.importRunList.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 28
            spacing: 10
            clip: true
            model: list.vm.importRunList
            ScrollBar.vertical: PageScrollBar {}
            delegate: BvCard {
                id: card
                required property string statusSymbol
                required property int statusTint
                required property string startedText
                required property string description
                width: ListView.view.width - 14
                padding: 16
                contentItem: RowLayout {
                    spacing: 14
                    SystemSymbol {
                        name: card.statusSymbol
                        size: 22
                        color: Theme.symbolOf(card.statusTint, Theme.dark)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: card.startedText
                            font: BVFont.bodyStrong
                            color: Theme.bvInk
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: card.description
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvMuted
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
