import QtQuick
import QtQuick.Templates as T
import Brimvale

// The search field of the galleries and the media browser: a magnifier, a borderless field and, while
// there is text, a button that clears it. The caller owns the text (bind it both ways through
// `text` and `edited`).
Rectangle {
    id: box

    property string text: ""
    property string prompt: ""
    signal edited(string text)

    implicitWidth: 280
    implicitHeight: 38
    radius: 12
    color: Theme.bvCard
    border.width: 1
    border.color: Theme.bvLine

    Row {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        SystemSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            color: Theme.bvMuted
        }

        T.TextField {
            id: field
            objectName: "searchField"
            anchors.verticalCenter: parent.verticalCenter
            width: box.width - 24 - 2 * 8 - 18 - (clear.visible ? clear.width : 0)
            // A positioner skips an item without a height, which would leave the text unseen.
            height: box.height - 8
            verticalAlignment: TextInput.AlignVCenter
            font: BVFont.body
            color: Theme.bvInk
            placeholderText: box.prompt
            placeholderTextColor: Theme.bvMuted
            text: box.text
            onTextEdited: box.edited(text)
            Accessible.name: box.prompt

            // The template keeps the placeholder text but does not draw it.
            Text {
                // The field reads its prompt as its own name.
                Accessible.ignored: true
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                text: field.placeholderText
                font: field.font
                color: field.placeholderTextColor
                elide: Text.ElideRight
                visible: field.length === 0 && field.preeditText === ""
            }
        }

        T.AbstractButton {
            id: clear
            objectName: "clearSearch"
            anchors.verticalCenter: parent.verticalCenter
            visible: box.text !== ""
            implicitWidth: 18
            implicitHeight: 18
            contentItem: SystemSymbol {
                name: "xmark.circle.fill"
                color: Theme.bvMuted
            }
            Accessible.name: qsTr("Clear search")
            Accessible.onPressAction: clicked()
            onClicked: box.edited("")
        }
    }
}
