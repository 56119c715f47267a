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

    // Wide enough for the whole prompt, 280 at the least.
    implicitWidth: Math.max(280, Math.ceil(promptMetrics.advanceWidth) + 24 + magnifier.implicitWidth + 8 + 26)
    implicitHeight: 38
    radius: 12
    color: Theme.bvCard
    border.width: 1
    border.color: Theme.bvLine

    TextMetrics {
        id: promptMetrics
        text: box.prompt
        font: BVFont.body
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        SystemSymbol {
            id: magnifier
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            color: Theme.bvMuted
        }

        T.TextField {
            id: field
            objectName: "searchField"
            anchors.verticalCenter: parent.verticalCenter
            width: box.width - 24 - magnifier.width - 8 - (clear.visible ? clear.width + 8 : 0)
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
