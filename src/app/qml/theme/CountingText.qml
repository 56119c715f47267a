import QtQuick
import Brimvale

// A number that counts up in place: each new value rolls in from below while the old one rolls out
// above (at once under Reduce Motion). Set `font` to one with equal-width digits so nothing shifts.
Item {
    id: counter

    property string text
    property font font: BVFont.body
    property color color: Theme.bvInk
    property int horizontalAlignment: Text.AlignHCenter

    Accessible.role: Accessible.StaticText
    Accessible.name: text
    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight
    clip: true

    onTextChanged: {
        if (Theme.reduceMotion || leaving.text === "" && shown.text === "") {
            shown.text = text
            return
        }
        roll.complete()
        leaving.text = shown.text
        shown.text = text
        roll.restart()
    }
    Component.onCompleted: shown.text = text

    Text {
        id: leaving
        objectName: "countingOld"
        width: counter.width
        font: counter.font
        color: counter.color
        horizontalAlignment: counter.horizontalAlignment
        textFormat: Text.PlainText
        opacity: 0
        Accessible.ignored: true
    }
    Text {
        id: shown
        objectName: "countingText"
        width: counter.width
        font: counter.font
        color: counter.color
        horizontalAlignment: counter.horizontalAlignment
        textFormat: Text.PlainText
        Accessible.ignored: true
    }

    ParallelAnimation {
        id: roll
        objectName: "roll"
        NumberAnimation { target: shown; property: "y"; from: counter.height * 0.6; to: 0; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation { target: shown; property: "opacity"; from: 0; to: 1; duration: 220 }
        NumberAnimation { target: leaving; property: "y"; from: 0; to: -counter.height * 0.6; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 220 }
    }
}
