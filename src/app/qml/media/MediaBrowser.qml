pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Brimvale

// The media of all chats, of the unlinked files or of one chat: a header with title, count, search
// and type pills; month sections of square tiles; and the preview in an inspector column.
Item {
    id: root
    property var vm
    property var browser

    Rectangle {
        anchors.fill: parent
        color: Theme.bvMist
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.topMargin: 20
                Layout.bottomMargin: 14
                spacing: 14

                RowLayout {
                    spacing: 12
                    QuietButton {
                        objectName: "backLink"
                        visible: root.browser.backLink !== ""
                        symbol: "chevron.left"
                        text: root.browser.backLink
                        onClicked: root.browser.goBack()
                    }
                    Avatar {
                        visible: root.browser.avatarName !== ""
                        name: root.browser.avatarName
                        size: 40
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Text {
                            objectName: "browserTitle"
                            Layout.fillWidth: true
                            text: root.browser.title
                            textFormat: Text.PlainText
                            font: BVFont.title
                            color: Theme.bvInk
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            objectName: "countLine"
                            text: root.browser.countLine
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvMuted
                        }
                    }
                    TextField {
                        objectName: "mediaSearch"
                        Layout.preferredWidth: 280
                        placeholderText: qsTr("Search names, numbers, files")
                        text: root.vm.searchText
                        onTextEdited: root.vm.searchText = text
                    }
                }
                Text {
                    visible: root.browser.subtitle !== ""
                    text: root.browser.subtitle
                    textFormat: Text.PlainText
                    font: BVFont.small
                    color: Theme.bvMuted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    Repeater {
                        model: root.browser.pills
                        delegate: Pill {
                            required property var modelData
                            objectName: "pill_" + (modelData.type === "" ? "all" : modelData.type)
                            text: modelData.title
                            selected: modelData.selected
                            onClicked: root.browser.choosePill(modelData.type)
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                visible: root.browser.isEmpty
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 10
                Item { Layout.fillHeight: true }
                SystemSymbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: root.browser.emptySymbol
                    size: 44
                    color: Theme.bvMuted
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.browser.emptyTitle
                    textFormat: Text.PlainText
                    font: BVFont.heading
                    color: Theme.bvInk
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.browser.emptyMessage
                    textFormat: Text.PlainText
                    font: BVFont.body
                    color: Theme.bvMuted
                }
                Item { Layout.fillHeight: true }
            }

            ListView {
                id: grid
                objectName: "mediaGrid"
                visible: !root.browser.isEmpty
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.browser.grid
                spacing: 10
                cacheBuffer: 400
                bottomMargin: 28
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

                Binding {
                    target: root.browser.grid
                    property: "width"
                    value: Math.max(0, grid.width - 56)
                }

                delegate: Item {
                    id: row
                    required property string kind
                    required property string sectionTitle
                    required property var tiles
                    readonly property int columns: root.browser.grid.columns
                    readonly property real tileSize: root.browser.grid.tileSize
                    width: grid.width
                    height: kind === "header" ? 40 : tileSize

                    Text {
                        visible: row.kind === "header"
                        x: 28
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.sectionTitle
                        textFormat: Text.PlainText
                        font: BVFont.heading
                        color: Theme.bvInk
                    }
                    // Tiles fill the columns from the left of a block centred in the width.
                    Row {
                        visible: row.kind === "tiles"
                        x: (row.width - (row.columns * row.tileSize + (row.columns - 1) * 10)) / 2
                        spacing: 10
                        Repeater {
                            model: row.kind === "tiles" ? row.tiles : []
                            delegate: MediaTile {
                                required property var modelData
                                objectName: "tile_" + modelData.itemId
                                width: row.tileSize
                                height: width
                                tileData: modelData
                                selected: root.browser.selectedItemID === modelData.itemId
                                onPicked: root.browser.select(modelData.itemId)
                                onPreviewed: root.browser.quickLook(modelData.itemId)
                                onOpenRequested: root.browser.open(modelData.itemId)
                                onRevealRequested: root.browser.reveal(modelData.itemId)
                                Component.onCompleted: root.browser.tileShown(modelData.itemId)
                            }
                        }
                    }
                }

                // The title of the month at the top stays pinned while its rows scroll under it.
                Rectangle {
                    objectName: "pinnedHeader"
                    readonly property string title: root.browser.grid.sectionTitleAt(
                        grid.indexAt(grid.width / 2, grid.contentY + 1))
                    parent: grid
                    width: grid.width
                    height: 40
                    z: 2
                    visible: grid.contentY > grid.originY && title !== ""
                    color: Qt.rgba(Theme.bvMist.r, Theme.bvMist.g, Theme.bvMist.b, 0.95)
                    Text {
                        x: 28
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.title
                        textFormat: Text.PlainText
                        font: BVFont.heading
                        color: Theme.bvInk
                    }
                }
            }
        }

        Rectangle {
            visible: root.browser.hasSelection
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.bvLine
        }
        MediaPreviewPane {
            objectName: "previewPane"
            visible: root.browser.hasSelection
            browser: root.browser
            Layout.fillHeight: true
            Layout.minimumWidth: 280
            Layout.preferredWidth: 340
            Layout.maximumWidth: 460
        }
    }
}
