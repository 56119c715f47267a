import QtQuick
import QtQuick.Layouts
import Brimvale

// One row of the Lock tab: a symbol, a title with its detail, and the row's controls at the end.
BvCard {
    id: row

    property string symbol
    property string title
    property string detail
    default property alias trailing: trailingArea.data

    padding: 16

    RowLayout {
        anchors.fill: parent
        spacing: 14

        SystemSymbol {
            name: row.symbol
            size: 22
            color: Theme.bvMarigold
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Text {
                text: row.title
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                text: row.detail
                visible: text !== ""
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: trailingArea
            spacing: 10
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
