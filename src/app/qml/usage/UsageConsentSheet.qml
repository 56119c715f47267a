import QtQuick
import QtQuick.Layouts
import Brimvale

// The one-time question whether anonymous usage data may be shared. Each answer goes to the usage
// reporter, which fills its `sharing`; the presenter then closes the sheet. It has no close button.
Rectangle {
    id: sheet

    property UsageReporter usage: null

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 56
    width: 520
    color: Theme.bvMist

    component ConsentLine: RowLayout {
        id: line

        property string symbol
        property color tint
        property string text

        spacing: 12
        Layout.fillWidth: true

        SystemSymbol {
            name: line.symbol
            size: 18
            color: line.tint
            Layout.preferredWidth: 24
            Layout.alignment: Qt.AlignTop
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: line.text
            font: BVFont.body
            color: Theme.bvInk
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 28
        spacing: 18

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Share anonymous usage data?")
            font: BVFont.title
            color: Theme.bvInk
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("It shows us what works, what breaks and how much space people free up.")
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        BvCard {
            padding: 16
            Layout.fillWidth: true

            ColumnLayout {
                width: parent.width
                spacing: 12

                ConsentLine {
                    symbol: "checkmark.circle"
                    tint: Theme.bvLeafSymbol
                    text: qsTr("What we'd get: the screens and features you use, how much is copied and saved, how long it takes, errors, your computer and iPhone models, and your country.")
                }
                ConsentLine {
                    symbol: "xmark.circle"
                    tint: Theme.bvCoral
                    text: qsTr("Never: names, numbers, messages, photos, file names, or anything that identifies you.")
                }
            }
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Brimvale works the same either way. You can change this any time in Settings \u203A Privacy.")
            font: BVFont.small
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 12
            Layout.fillWidth: true

            Text {
                objectName: "fullListLink"
                text: qsTr("See the full list")
                font.family: BVFont.small.family
                font.pixelSize: BVFont.small.pixelSize
                font.underline: true
                color: Theme.bvMarigoldText
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: sheet.openDetails()

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.openDetails()
                }
            }
            Item {
                Layout.fillWidth: true
            }
            SecondaryButton {
                objectName: "dontShareButton"
                text: qsTr("Don't share")
                onClicked: if (sheet.usage) sheet.usage.chooseFromPrompt(false)
            }
            SecondaryButton {
                objectName: "shareButton"
                text: qsTr("Share")
                onClicked: if (sheet.usage) sheet.usage.chooseFromPrompt(true)
            }
        }
    }

    function openDetails() {
        if (usage)
            usage.openDetailsPage()
    }
}
