import QtQuick
import QtQuick.Layouts
import Brimvale

// A temporary iPhone copy that still takes space on this computer, with a button to delete it.
BvCard {
    id: card

    property string sizeText
    signal deleteRequested()

    padding: 16
    contentItem: RowLayout {
        spacing: 14
        SystemSymbol {
            name: "externaldrive.fill.badge.minus"
            size: 26
            color: Theme.bvMarigoldSymbol
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: qsTr("A temporary iPhone copy is using %1").arg(card.sizeText)
                font: BVFont.bodyStrong
                color: Theme.bvInk
                wrapMode: Text.Wrap
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: qsTr("It isn't needed once your media is saved. Keeping it only makes the next save faster.")
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
            }
        }
        SecondaryButton {
            objectName: "deleteCopy"
            text: qsTr("Delete copy")
            onClicked: card.deleteRequested()
        }
    }
}
