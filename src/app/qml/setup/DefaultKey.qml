import QtQuick
import QtQuick.Templates as T

// Return (and Enter) press the stage's default button while it is shown and enabled.
Item {
    id: key

    property T.AbstractButton button: null
    property bool active: true

    visible: false

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: key.active && key.button !== null && key.button.visible && key.button.enabled
        onActivated: key.button.clicked()
    }
}
