import QtQuick
import QtQuick.Layouts
import Brimvale

// The home screen's one next step: a symbol on the accent colour, a title and message, and its button.
Rectangle {
    id: card

    property string symbol
    property string title
    property string message
    property string button
    // Its work runs: the button is off until it ends.
    property bool busy: false
    signal triggered()

    implicitHeight: row.implicitHeight + 48
    radius: 22
    color: Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g, Theme.bvMarigold.b, 0.14)
    border.width: 1.5
    border.color: Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g, Theme.bvMarigold.b, 0.45)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        Rectangle {
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            radius: 32
            color: Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g, Theme.bvMarigold.b, 0.35)
            SystemSymbol {
                anchors.centerIn: parent
                name: card.symbol
                size: 34
                color: Theme.bvOnAccentTint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: card.title
                font: BVFont.heading
                color: Theme.bvInk
                wrapMode: Text.Wrap
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: card.message
                font: BVFont.body
                color: Theme.bvMuted
                wrapMode: Text.Wrap
            }
        }
        Item { Layout.preferredWidth: 12 }
        PrimaryButton {
            objectName: "nextActionButton"
            text: card.button
            enabled: !card.busy
            onClicked: card.triggered()
        }
    }
}
