import QtQuick
import Brimvale

// A large system symbol in a tinted circle that tells a stage's mood. The waiting mood pulses, turning
// to success bounces once, and a new symbol replaces the old with a short cross-fade; none of it moves
// while the user asks for reduced motion.
Item {
    id: root

    property string systemName
    property int mood: Theme.Neutral
    property real size: 132
    property bool reduceMotion: Theme.reduceMotion

    readonly property color tint: Theme.tint(mood, Theme.dark)
    readonly property bool pulsing: Theme.pulsing(mood, reduceMotion)
    readonly property bool bounceCondition: Theme.bouncing(mood, reduceMotion)
    property bool lastBounceCondition: false
    property string shownName: ""
    property bool ready: false

    implicitWidth: size * 1.55
    implicitHeight: size * 1.55
    Accessible.ignored: true

    Component.onCompleted: {
        shownName = systemName
        lastBounceCondition = bounceCondition
        ready = true
    }

    onSystemNameChanged: {
        if (!ready)
            return
        if (reduceMotion) {
            replace.stop()
            glyph.opacity = 1
            glyph.scale = 1
            shownName = systemName
        } else {
            swap.value = systemName
            replace.restart()
        }
    }

    onBounceConditionChanged: {
        if (!ready)
            return
        if (Theme.bounceWanted(lastBounceCondition, bounceCondition, reduceMotion))
            bounce.restart()
        lastBounceCondition = bounceCondition
    }

    onReduceMotionChanged: {
        if (reduceMotion)
            bounce.complete()
    }

    Rectangle {
        anchors.centerIn: parent
        width: root.size * 1.55
        height: width
        radius: width / 2
        color: root.tint
        opacity: 0.14
    }

    Rectangle {
        anchors.centerIn: parent
        width: root.size * 1.55
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: root.tint
        opacity: 0.25
    }

    Item {
        id: bounceLayer
        anchors.fill: parent

        Item {
            id: pulseLayer
            anchors.fill: parent

            SystemSymbol {
                id: glyph
                anchors.centerIn: parent
                name: root.shownName
                size: root.size * 0.62
                color: Theme.symbolTint(root.mood, Theme.dark)
            }
        }
    }

    SequentialAnimation {
        id: pulse
        objectName: "pulse"
        running: root.pulsing
        loops: Animation.Infinite
        onStopped: pulseLayer.opacity = 1

        NumberAnimation {
            target: pulseLayer
            property: "opacity"
            to: 0.35
            duration: 700
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: pulseLayer
            property: "opacity"
            to: 1
            duration: 700
            easing.type: Easing.InOutQuad
        }
    }

    SequentialAnimation {
        id: bounce
        objectName: "bounce"

        NumberAnimation {
            target: bounceLayer
            property: "scale"
            to: 1.18
            duration: 140
            easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: bounceLayer
            property: "scale"
            to: 1
            duration: 260
            easing.type: Easing.OutBack
        }
    }

    SequentialAnimation {
        id: replace
        objectName: "replace"

        ParallelAnimation {
            NumberAnimation {
                target: glyph
                property: "opacity"
                to: 0
                duration: 100
            }
            NumberAnimation {
                target: glyph
                property: "scale"
                to: 0.7
                duration: 100
            }
        }
        // Its value is set just before each start: a binding to systemName is read when the animation
        // starts, which can be before the binding has seen the new name, and would show the old one.
        PropertyAction {
            id: swap
            target: root
            property: "shownName"
        }
        ParallelAnimation {
            NumberAnimation {
                target: glyph
                property: "opacity"
                to: 1
                duration: 140
            }
            NumberAnimation {
                target: glyph
                property: "scale"
                to: 1
                duration: 140
                easing.type: Easing.OutBack
            }
        }
    }
}
