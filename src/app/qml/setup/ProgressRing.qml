import QtQuick
import QtQuick.Shapes
import Brimvale

// The copy's and the save's progress: a ring filling clockwise from the top with the percentage in its
// centre, or a spinner while the fraction is not known (negative).
Item {
    id: ring

    property real fraction: -1
    property string centreText
    property string accessibleLabel
    property real shownFraction: Math.max(0, fraction)

    implicitWidth: 170
    implicitHeight: 170
    Accessible.role: Accessible.ProgressBar
    Accessible.name: accessibleLabel

    Behavior on shownFraction {
        NumberAnimation {
            duration: 400
            easing.type: Easing.OutCubic
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 156
        height: 156
        radius: 78
        color: "transparent"
        border.width: 14
        border.color: Theme.bvLine
    }

    Shape {
        anchors.fill: parent
        visible: ring.fraction >= 0

        ShapePath {
            strokeColor: Theme.bvMarigold
            strokeWidth: 14
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: 85
                centerY: 85
                radiusX: 71
                radiusY: 71
                startAngle: -90
                sweepAngle: 360 * ring.shownFraction
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        visible: ring.fraction < 0
        width: 48
        height: 48
    }

    // The percentage counts up in place, in equal-width digits.
    CountingText {
        objectName: "ringText"
        anchors.centerIn: parent
        width: 130
        visible: ring.fraction >= 0
        text: ring.centreText
        font: BVFont.digits(40, Font.Bold, true)
        color: Theme.bvInk
    }
}
