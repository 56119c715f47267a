import QtQuick
import Brimvale

// One square of the home screen's mosaic: the small picture of an archived file, rounded. The one
// place the mosaic draws a file, so the media browser's thumbnail component can take it over.
Item {
    id: tile

    property string filePath
    property string mediaType: "photo"

    ThumbnailView {
        anchors.fill: parent
        radius: 14
        source: tile.filePath
        mediaType: tile.mediaType
    }
}
