import QtQuick
import Brimvale

// Stands in the detail column for the media browser (photos and videos, other media, one chat) until
// the browser screen takes its place: the number of files the current filter holds.
Rectangle {
    id: placeholder

    required property ArchiveViewModel vm

    color: Theme.bvMist

    EmptyState {
        anchors.fill: parent
        symbol: "photo.on.rectangle.angled"
        title: qsTr("%Ln files", "", placeholder.vm.mediaList.count)
        description: placeholder.vm.searchText
    }
}
