import QtQuick
import QtQuick.Layouts
import Brimvale

// The lock views' one-line problem message, wrapping as it needs.
RowLayout {
    id: problem

    property string text

    spacing: 6

    SystemSymbol {
        name: "exclamationmark.circle.fill"
        size: 15
        color: Theme.bvCoral
        Layout.alignment: Qt.AlignTop
    }
    Text {
        objectName: "problemText"
        text: problem.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvCoral
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
