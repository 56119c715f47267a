import QtQuick
import QtQuick.Layouts
import Brimvale

// How to clear WhatsApp media on the iPhone once it is saved, and how to keep the phone from filling
// up again. While an urgent notice pauses clearing, only the notice shows.
Rectangle {
    id: guide

    property NoticeCenter notices: null
    property string productName: "Brimvale"
    readonly property bool paused: notices !== null && notices.pausesClearing
    signal done()

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 64
    color: Theme.bvMist
    focus: true
    Keys.onReturnPressed: guide.done()
    Keys.onEnterPressed: guide.done()

    // Our own instruction texts mark bold words with double asterisks.
    function emphasised(text) {
        return text.replace(/\*\*(.+?)\*\*/g, "<b>$1</b>")
    }

    function stepTexts() {
        const steps = [
            qsTr("On your iPhone, open **WhatsApp**."),
            qsTr("Tap **Settings**, then **Storage and Data**, then **Manage Storage**."),
            qsTr("Tap **Larger than 5 MB** to see the biggest files first, or tap a chat."),
            qsTr("Tap **Select**, choose what to remove, then tap the **bin** icon.")
        ]
        const out = []
        for (let i = 0; i < steps.length; ++i)
            out.push(emphasised(steps[i]))
        return out
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: qsTr("Free up space on your iPhone")
                font: BVFont.title
                color: Theme.bvInk
                wrapMode: Text.Wrap
            }
            SecondaryButton {
                objectName: "guideDone"
                text: qsTr("Done")
                onClicked: guide.done()
            }
        }

        BvCard {
            visible: guide.paused
            Layout.fillWidth: true
            padding: 20
            contentItem: RowLayout {
                spacing: 10
                SystemSymbol {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    color: Theme.bvCoral
                }
                Text {
                    objectName: "guideNotice"
                    Layout.fillWidth: true
                    text: guide.notices ? guide.notices.message : ""
                    textFormat: Text.PlainText
                    font: BVFont.bodyStrong
                    color: Theme.bvCoral
                    wrapMode: Text.Wrap
                }
            }
        }

        BvCard {
            visible: !guide.paused
            Layout.fillWidth: true
            padding: 14
            contentItem: RowLayout {
                spacing: 10
                SystemSymbol {
                    name: "checkmark.shield.fill"
                    color: Theme.bvLeaf
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Only delete media after %1 shows it as saved and checked.").arg(guide.productName)
                    font: BVFont.body
                    color: Theme.bvInk
                    wrapMode: Text.Wrap
                }
            }
        }

        Rectangle {
            objectName: "guideSteps"
            visible: !guide.paused
            Layout.fillWidth: true
            implicitHeight: steps.implicitHeight + 32
            radius: 18
            color: Theme.bvCard
            border.width: 1
            border.color: Theme.bvLine
            ColumnLayout {
                id: steps
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                Repeater {
                    model: guide.stepTexts()
                    delegate: RowLayout {
                        id: step
                        required property string modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            width: 26
                            height: 26
                            radius: 13
                            color: Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g, Theme.bvMarigold.b, 0.35)
                            Text {
                                anchors.centerIn: parent
                                text: step.index + 1
                                font: BVFont.bodyStrong
                                color: Theme.bvOnMarigold
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: step.modelData
                            textFormat: Text.StyledText
                            font: BVFont.body
                            color: Theme.bvInk
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        ColumnLayout {
            visible: !guide.paused
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Stop it filling up again")
                font: BVFont.heading
                color: Theme.bvInk
            }
            Text {
                Layout.fillWidth: true
                text: guide.emphasised(qsTr("In WhatsApp **Settings \u203A Chats**, turn off **Save to Photos**. Otherwise every photo is stored twice on your iPhone."))
                textFormat: Text.StyledText
                font: BVFont.body
                color: Theme.bvMuted
                wrapMode: Text.Wrap
            }
        }
        Item { Layout.fillHeight: true }
    }
}
