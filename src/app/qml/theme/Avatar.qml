import QtQuick
import Brimvale

// A contact's initials on a colour picked from the name.
Item {
    id: root

    property string name
    property real size: 50

    readonly property string initials: AvatarRules.initialsOf(name)
    readonly property color colour: AvatarRules.colourOf(name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop {
                position: 0
                color: AvatarRules.gradientTop(root.colour)
            }
            GradientStop {
                position: 1
                color: AvatarRules.gradientBottom(root.colour)
            }
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.initials
        textFormat: Text.PlainText
        font: BVFont.system(root.size * 0.38, Font.Bold, true)
        color: AvatarRules.initialsColourOn(root.colour)
    }
}
