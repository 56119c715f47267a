import QtQuick
import QtQuick.Layouts
import Brimvale

// One line of the checks: a spinner, a check or a cross, the title and its detail.
RowLayout {
    id: row

    property string title
    property string detail
    property string state: "pending"

    spacing: 12
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: detail !== "" ? title + ", " + detail : title

    Item {
        implicitWidth: 24
        implicitHeight: 24

        Spinner {
            anchors.centerIn: parent
            visible: row.state === "pending"
            running: visible
            implicitWidth: 20
            implicitHeight: 20
        }
        SystemSymbol {
            anchors.centerIn: parent
            visible: row.state !== "pending"
            name: row.state === "ok" ? "checkmark.circle.fill" : "xmark.circle.fill"
            size: 20
            color: row.state === "ok" ? Theme.bvLeaf : Theme.bvCoral
        }
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true

        Text {
            text: row.title
            textFormat: Text.PlainText
            font: BVFont.bodyStrong
            color: Theme.bvInk
        }
        Text {
            visible: row.detail !== ""
            text: row.detail
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
