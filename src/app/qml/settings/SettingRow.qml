import QtQuick
import QtQuick.Layouts
import Brimvale

// One row of a settings page: a symbol, a title over a detail of at most two lines, and the row's
// controls at its right end (the children given to it), on the theme's card.
BvCard {
    id: row

    property string symbol
    property string title
    property string detail
    default property alias trailing: trailingRow.data

    padding: 16
    // A little less above and below, so that the four rows of a page that does not scroll fit the
    // window's fixed height.
    topPadding: 12
    bottomPadding: 12
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        spacing: 14

        SystemSymbol {
            name: row.symbol
            size: 22
            color: Theme.bvMarigoldSymbol
            Layout.preferredWidth: 30
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Layout.minimumWidth: 80

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: row.title
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                id: detailText
                Accessible.role: Accessible.StaticText
                objectName: "detail"
                // At most two lines, cut in the middle so that both ends of a long detail stay readable
                // (Qt itself cuts text of several lines only at its end).
                text: TextFit.middle(row.detail, font, width, 2)
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                // The width comes from the row, never from the text, so the cut cannot feed back on it.
                Layout.preferredWidth: 80
                Layout.fillWidth: true
                Accessible.name: row.detail
            }
        }

        Row {
            id: trailingRow
            spacing: 8
            Layout.leftMargin: 8
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
