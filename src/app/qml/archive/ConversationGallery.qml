pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The people or group gallery: a card per chat, narrowed as the user types.
Rectangle {
    id: gallery

    required property ArchiveViewModel vm
    property string kind: "person"

    color: Theme.bvMist

    GalleryPresenter {
        id: presenter
        vm: gallery.vm
        kind: gallery.kind
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 10
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: presenter.title
                font: BVFont.title
                color: Theme.bvInk
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "galleryCount"
                text: presenter.countText
                font: BVFont.heading
                color: Theme.bvMuted
            }
            Item { Layout.fillWidth: true }
            SearchBox {
                objectName: "gallerySearch"
                Layout.preferredWidth: implicitWidth
                prompt: presenter.prompt
                text: presenter.query
                onEdited: (text) => presenter.query = text
            }
        }

        GridView {
            id: grid
            objectName: "galleryGrid"
            visible: presenter.items.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28 - 16
            clip: true
            model: presenter.items
            readonly property int columns: Math.max(1, Math.floor(width / (210 + 16)))
            cellWidth: width / columns
            cellHeight: 86 + 16
            ScrollBar.vertical: PageScrollBar {}
            delegate: Item {
                id: cell
                required property int index
                required property string conversationID
                required property string displayName
                required property string itemCountText
                width: grid.cellWidth
                height: grid.cellHeight
                ConversationCard {
                    objectName: "card-" + cell.conversationID
                    width: parent.width - 16
                    height: 86
                    name: cell.displayName
                    countText: cell.itemCountText
                    onClicked: cell.GridView.view.model.activate(cell.index)
                }
            }
        }

        EmptyState {
            objectName: "galleryEmpty"
            visible: presenter.items.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: presenter.emptySymbol
            title: presenter.emptyTitle
            description: presenter.emptyDescription
        }
    }
}
