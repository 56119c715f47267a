import QtQuick
import QtQuick.Layouts
import Brimvale

// A problem's technical detail behind "Show details", with a button that copies it.
ColumnLayout {
    id: detail

    property string text
    property bool shown: false
    signal copyRequested(string text)

    spacing: 8
    // A detail shown again (for a new problem) starts folded.
    onVisibleChanged: if (!visible) shown = false

    LinkButton {
        objectName: "showDetails"
        text: detail.shown ? qsTr("Hide details") : qsTr("Show details")
        Layout.alignment: Qt.AlignHCenter
        onClicked: detail.shown = !detail.shown
    }
    BvCard {
        visible: detail.shown
        padding: 12
        Layout.maximumWidth: 520
        Layout.fillWidth: true

        TextEdit {
            objectName: "detailText"
            width: parent.width
            text: detail.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.bvMarigold
            selectedTextColor: Theme.bvOnMarigold
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.bvMuted
        }
    }
    LinkButton {
        objectName: "copyDetails"
        visible: detail.shown
        text: qsTr("Copy details")
        Layout.alignment: Qt.AlignHCenter
        onClicked: detail.copyRequested(detail.text)
    }
}
