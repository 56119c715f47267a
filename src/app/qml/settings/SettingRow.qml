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
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        spacing: 14

        SystemSymbol {
            name: row.symbol
            size: 22
            color: Theme.bvMarigold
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
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "detail"
                text: row.detail
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                // Qt cuts text of several lines only at its end.
                elide: Text.ElideRight
                Layout.fillWidth: true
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
