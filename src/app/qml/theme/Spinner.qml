import QtQuick
import QtQuick.Shapes
import Brimvale

// A small waiting spinner in the theme: a three-quarter ring in the accent's text colour turning on
// a faint full ring, drawn to the full size it is given (no padding), still under Reduce Motion.
Item {
    id: spinner

    property bool running: visible
    property color colour: Theme.bvMuted
    property real lineWidth: Math.max(2, Math.round(Math.min(width, height) / 8))

    implicitWidth: 20
    implicitHeight: 20
    Accessible.role: Accessible.Animation
    Accessible.ignored: true

    Shape {
        id: ring
        anchors.fill: parent

        ShapePath {
            strokeColor: Qt.rgba(spinner.colour.r, spinner.colour.g, spinner.colour.b, 0.25)
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (Math.min(spinner.width, spinner.height) - spinner.lineWidth) / 2
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: spinner.colour
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (Math.min(spinner.width, spinner.height) - spinner.lineWidth) / 2
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 100
            }
        }

        RotationAnimator on rotation {
            objectName: "spin"
            running: spinner.running && !Theme.reduceMotion
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
