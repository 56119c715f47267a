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

    // A click counts as a single click once the double-click time has passed without a second one.
    Timer {
        id: singleClick
        property var itemId: -1
        interval: Theme.doubleClickInterval
        onTriggered: root.browser.select(itemId)
    }

    // One context menu for every tile: tiles come and go by the thousand while scrolling.
    Menu {
        id: tileMenu
        objectName: "tileMenu"
        property var itemId: -1
        MenuItem {
            objectName: "tileMenuOpen"
            text: qsTr("Open")
            onTriggered: root.browser.open(tileMenu.itemId)
        }
        MenuItem {
            objectName: "tileMenuReveal"
            text: qsTr("Show in Folder")
            onTriggered: root.browser.reveal(tileMenu.itemId)
        }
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

                // The search field sits beside the title where there is room for both, else under it.
                GridLayout {
                    id: headerGrid
                    readonly property bool wide: width >= 640
                    columns: wide ? 4 : 3
                    columnSpacing: 12
                    rowSpacing: 12
                    Layout.fillWidth: true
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
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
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
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "countLine"
                            text: root.browser.countLine
                            textFormat: Text.PlainText
                            font: BVFont.small
                            color: Theme.bvMuted
                        }
                    }
                    SearchBox {
                        objectName: "mediaSearch"
                        Layout.preferredWidth: implicitWidth
                        Layout.columnSpan: headerGrid.wide ? 1 : 3
                        prompt: qsTr("Search names, numbers, files")
                        text: root.vm.searchText
                        onEdited: text => root.vm.searchText = text
                    }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.browser.subtitle !== ""
                    text: root.browser.subtitle
                    textFormat: Text.PlainText
                    font: BVFont.small
                    color: Theme.bvMuted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // The type pills wrap onto a second line in a narrow window.
                Flow {
                    spacing: 8
                    Layout.fillWidth: true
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

            EmptyState {
                objectName: "emptyState"
                visible: root.browser.isEmpty
                Layout.fillWidth: true
                Layout.fillHeight: true
                symbol: root.browser.emptySymbol
                title: root.browser.emptyTitle
                description: root.browser.emptyMessage
            }

            ListView {
                id: grid
                objectName: "mediaGrid"
                visible: !root.browser.isEmpty
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.browser.grid
                // The end came into view while a page was loading: ask again once it has arrived.
                function nearEnd() {
                    return contentY + height >= contentHeight + bottomMargin - height / 2
                }
                onAtYEndChanged: if (nearEnd()) root.browser.endReached()
                onCountChanged: if (nearEnd()) root.browser.endReached()
                onContentYChanged: if (nearEnd()) root.browser.endReached()
                spacing: 10
                cacheBuffer: 400
                reuseItems: true
                bottomMargin: 28
                ScrollBar.vertical: PageScrollBar {}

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
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        visible: row.kind === "header"
                        x: 28
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.sectionTitle
                        textFormat: Text.PlainText
                        font: BVFont.heading
                        color: Theme.bvInk
                    }
                    // Tiles fill the columns from the left of a block centred in the width. A row keeps
                    // one tile per column and only hands them other files when the view reuses it.
                    Row {
                        visible: row.kind === "tiles"
                        x: (row.width - (row.columns * row.tileSize + (row.columns - 1) * 10)) / 2
                        spacing: 10
                        Repeater {
                            model: row.kind === "tiles" ? row.columns : 0
                            delegate: MediaTile {
                                id: tile
                                required property int index
                                readonly property bool used: index < row.tiles.length
                                readonly property var itemId: used && tileData.itemId !== undefined ? tileData.itemId : -1
                                objectName: used ? "tile_" + itemId : ""
                                visible: used
                                width: row.tileSize
                                height: width
                                tileData: used ? row.tiles[index] : ({})
                                selected: used && root.browser.selectedItemID === itemId
                                onItemIdChanged: if (itemId >= 0) root.browser.tileShown(itemId)
                                Component.onCompleted: if (itemId >= 0) root.browser.tileShown(itemId)
                                onPicked: {
                                    singleClick.itemId = itemId
                                    singleClick.restart()
                                }
                                onPreviewed: {
                                    singleClick.stop()
                                    root.browser.quickLook(itemId)
                                }
                                onMenuRequested: {
                                    tileMenu.itemId = itemId
                                    tileMenu.popup()
                                }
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
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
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
            // In the smallest window the grid keeps room for two columns of tiles beside it.
            Layout.preferredWidth: root.width < 800 ? 300 : 340
            Layout.maximumWidth: 460
        }
    }
}
