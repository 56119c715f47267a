import QtQuick
import QtQuick.Layouts
import Brimvale

// A small spinner beside a muted line ("Looking for your iPhone…").
RowLayout {
    id: line

    property string text

    spacing: 10
    Layout.alignment: Qt.AlignHCenter

    Spinner {
        running: line.visible
        implicitWidth: 20
        implicitHeight: 20
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: line.text
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.WordWrap
        Layout.maximumWidth: 480
    }
}
