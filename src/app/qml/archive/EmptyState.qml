import QtQuick
import QtQuick.Layouts
import Brimvale

// A screen's "nothing here" placeholder: a large symbol, a title and a description, centred.
Item {
    id: empty

    property string symbol
    property string title
    property string description

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 10
        SystemSymbol {
            Layout.alignment: Qt.AlignHCenter
            name: empty.symbol
            size: 44
            color: Theme.bvMuted
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "emptyTitle"
            Layout.alignment: Qt.AlignHCenter
            text: empty.title
            font: BVFont.heading
            color: Theme.bvInk
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.description
            font: BVFont.body
            color: Theme.bvMuted
            wrapMode: Text.Wrap
        }
    }
}
