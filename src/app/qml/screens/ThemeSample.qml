import QtQuick
import QtQuick.Layouts
import Brimvale

// Every piece of the theme on one screen, for looking at the look in light and dark.
Rectangle {
    id: sample

    width: 1100
    height: 860
    color: Theme.bvMist

    component SectionTitle: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font: BVFont.heading
        color: Theme.bvInk
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18

        SectionTitle {
            text: qsTr("Colours")
        }

        Row {
            spacing: 10

            Repeater {
                model: [
                    { name: "bvInk", colour: Theme.bvInk },
                    { name: "bvMuted", colour: Theme.bvMuted },
                    { name: "bvMarigold", colour: Theme.bvMarigold },
                    { name: "bvOnMarigold", colour: Theme.bvOnMarigold },
                    { name: "bvLeaf", colour: Theme.bvLeaf },
                    { name: "bvCoral", colour: Theme.bvCoral },
                    { name: "bvMist", colour: Theme.bvMist },
                    { name: "bvCard", colour: Theme.bvCard },
                    { name: "bvLine", colour: Theme.bvLine }
                ]

                delegate: Column {
                    id: swatch
                    required property var modelData
                    spacing: 4

                    Rectangle {
                        width: 100
                        height: 40
                        radius: 8
                        color: swatch.modelData.colour
                        border.width: 1
                        border.color: Theme.bvLine
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: swatch.modelData.name
                        font: BVFont.small
                        color: Theme.bvMuted
                    }
                }
            }
        }

        RowLayout {
            spacing: 28

            Column {
                spacing: 2

                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Display 34"); font: BVFont.display; color: Theme.bvInk }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Title 26"); font: BVFont.title; color: Theme.bvInk }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Heading 20"); font: BVFont.heading; color: Theme.bvInk }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Body 16"); font: BVFont.body; color: Theme.bvInk }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Body strong 16"); font: BVFont.bodyStrong; color: Theme.bvInk }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Small 14"); font: BVFont.small; color: Theme.bvMuted }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: "1,234,567"; font: BVFont.number; color: Theme.bvInk }
            }

            BvCard {
                padding: 20
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    spacing: 8

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: qsTr("A card, padding 20")
                        font: BVFont.bodyStrong
                        color: Theme.bvInk
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: qsTr("Saved ") + Human.placeOf("/Volumes/Photos Drive/WhatsApp Media")
                        font: BVFont.body
                        color: Theme.bvInk
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: Human.durationOf(45) + " · " + Human.durationOf(90) + " · " + Human.durationOf(7300)
                        font: BVFont.small
                        color: Theme.bvMuted
                    }
                }
            }
        }

        SectionTitle {
            text: qsTr("Buttons")
        }

        GridLayout {
            columns: 3
            columnSpacing: 16
            rowSpacing: 12

            PrimaryButton { text: qsTr("Start") }
            SecondaryButton { text: qsTr("Choose…"); symbol: "folder" }
            QuietButton { text: qsTr("Not now") }
            PrimaryButton { text: qsTr("Start"); enabled: false }
            SecondaryButton { text: qsTr("Choose…"); symbol: "folder"; enabled: false }
            QuietButton { text: qsTr("Not now"); enabled: false }
        }

        SectionTitle {
            text: qsTr("Moods")
        }

        Row {
            spacing: 28

            HeroSymbol { systemName: "iphone.and.arrow.forward"; mood: Theme.Neutral; size: 64 }
            HeroSymbol { systemName: "hand.tap.fill"; mood: Theme.Waiting; size: 64; reduceMotion: true }
            HeroSymbol { systemName: "checkmark.circle.fill"; mood: Theme.Success; size: 64 }
            HeroSymbol { systemName: "exclamationmark.triangle"; mood: Theme.Problem; size: 64 }
        }

        SectionTitle {
            text: qsTr("Avatars")
        }

        Row {
            spacing: 16

            Repeater {
                model: ["Anna (work)", "Mary Ann Lee", "élodie martin", "+44 7700 900123", "_x", "", "abc"]

                delegate: Avatar {
                    required property string modelData
                    name: modelData
                    size: 50
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
