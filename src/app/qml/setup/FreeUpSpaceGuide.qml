import QtQuick
import QtQuick.Layouts
import Brimvale

// How to clear WhatsApp media on the iPhone once it is saved, and how to keep it from filling up again.
// While an urgent notice pauses clearing it shows only the notice. `notice` holds "onlyNotice" and
// "notice" (the notice's text, shown as it is).
Rectangle {
    id: guide

    property var notice: ({})
    readonly property bool onlyNotice: notice.onlyNotice === true
    signal done

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 64
    color: Theme.bvMist

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: guide.width - 64
        spacing: 20

        RowLayout {
            Layout.fillWidth: true

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Free up space on your iPhone")
                textFormat: Text.PlainText
                font: BVFont.title
                color: Theme.bvInk
                Layout.fillWidth: true
            }
            SecondaryButton {
                id: doneButton
                objectName: "guideDone"
                text: qsTr("Done")
                onClicked: guide.done()
            }
        }
        BvCard {
            visible: guide.onlyNotice
            padding: 20
            Layout.fillWidth: true

            RowLayout {
                width: parent.width
                spacing: 10

                SystemSymbol {
                    name: "exclamationmark.triangle.fill"
                    color: Theme.bvCoral
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "guideNotice"
                    text: guide.notice.notice ?? ""
                    textFormat: Text.PlainText
                    font: BVFont.bodyStrong
                    color: Theme.bvCoralText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
        BvCard {
            visible: !guide.onlyNotice
            padding: 14
            Layout.fillWidth: true

            RowLayout {
                width: parent.width
                spacing: 10

                SystemSymbol {
                    name: "checkmark.shield.fill"
                    color: Theme.bvLeafSymbol
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Only delete media after %1 shows it as saved and checked.").arg("Brimvale")
                    textFormat: Text.PlainText
                    font: BVFont.body
                    color: Theme.bvInk
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
        InstructionList {
            visible: !guide.onlyNotice
            steps: [Styled.text(qsTr("On your iPhone, open **WhatsApp**.")),
                    Styled.text(qsTr("Tap **Settings**, then **Storage and Data**, then **Manage Storage**.")),
                    Styled.text(qsTr("Tap **Larger than 5 MB** to see the biggest files first, or tap a chat.")),
                    Styled.text(qsTr("Tap **Select**, choose what to remove, then tap the **bin** icon."))]
        }
        ColumnLayout {
            visible: !guide.onlyNotice
            spacing: 8
            Layout.fillWidth: true

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Stop it filling up again")
                textFormat: Text.PlainText
                font: BVFont.heading
                color: Theme.bvInk
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: Styled.text(qsTr("In WhatsApp **Settings › Chats**, turn off **Save to Photos**. Otherwise every photo is stored twice on your iPhone."))
                textFormat: Text.StyledText
                font: BVFont.body
                color: Theme.bvMuted
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }
    DefaultKey {
        button: doneButton
    }
}
