import QtQuick
import QtQuick.Templates as T
import Brimvale

// The shared body of the three button styles; each style file picks its `buttonStyle`. An optional
// `symbol` (a system symbol name) leads the label.
T.Button {
    id: control

    property int buttonStyle: Theme.PrimaryButton
    property string symbol: ""
    readonly property color labelColour: Theme.buttonLabelColour(buttonStyle, Theme.dark, enabled)

    font: Theme.buttonFont(buttonStyle)
    leftPadding: Theme.buttonHorizontalPadding(buttonStyle)
    rightPadding: Theme.buttonHorizontalPadding(buttonStyle)
    topPadding: Theme.buttonVerticalPadding(buttonStyle)
    bottomPadding: Theme.buttonVerticalPadding(buttonStyle)
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.buttonMinimumHeight(buttonStyle),
                             implicitContentHeight + topPadding + bottomPadding)
    scale: Theme.buttonScale(buttonStyle, down)
    // A screen reader's press clicks it (Qt 6.4 does not for buttons of its templates), never a
    // disabled one.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    opacity: Theme.buttonOpacity(buttonStyle, down)

    Behavior on scale {
        enabled: Theme.buttonAnimationMs(control.buttonStyle) > 0
        NumberAnimation {
            duration: Theme.buttonAnimationMs(control.buttonStyle)
            easing.type: Easing.OutQuad
        }
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: 8

            SystemSymbol {
                visible: control.symbol !== ""
                name: control.symbol
                size: control.font.pixelSize + 2
                color: control.labelColour
                anchors.verticalCenter: parent.verticalCenter
            }

            Text {
                text: control.text
                font: control.font
                color: control.labelColour
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: Theme.buttonCornerRadius(control.buttonStyle)
        color: Theme.buttonFillColour(control.buttonStyle, Theme.dark)
        opacity: Theme.buttonFillOpacity(control.buttonStyle, control.enabled)
        border.width: Theme.buttonOutlineColour(control.buttonStyle, Theme.dark).a > 0 ? 1 : 0
        border.color: Theme.buttonOutlineColour(control.buttonStyle, Theme.dark)
    }
}
