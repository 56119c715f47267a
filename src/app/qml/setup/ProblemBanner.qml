import QtQuick
import QtQuick.Layouts
import Brimvale

// A problem shown on a stage: its title, message and, when it has one, its technical detail.
BvCard {
    id: banner

    property string title
    property string message
    property string detail
    signal copyRequested(string text)

    padding: 16
    Layout.fillWidth: true

    RowLayout {
        width: banner.availableWidth
        spacing: 12

        SystemSymbol {
            name: "exclamationmark.triangle.fill"
            size: 20
            color: Theme.bvCoral
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "problemTitle"
                text: banner.title
                textFormat: Text.PlainText
                font: BVFont.bodyStrong
                color: Theme.bvInk
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "problemMessage"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: banner.message
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            ErrorDetail {
                visible: banner.detail !== ""
                text: banner.detail
                onCopyRequested: text => banner.copyRequested(text)
            }
        }
    }
}
