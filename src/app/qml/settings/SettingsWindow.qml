import QtQuick
import Brimvale

// The Settings window, a fixed 600 by 460. While the app is locked it shows the locked placeholder and
// none of the settings.
Window {
    id: window

    property var vm: null
    property var setup: null
    property var updates: null
    property var notices: null
    property UsageReporter usage: null
    property SiteLinks links: null
    // The lock (its `isLocked`) and the Lock tab's model.
    property var lock: null
    property LockSettingsModel lockSettings: null
    property Component syncSheet: null
    readonly property bool locked: lock?.isLocked ?? false

    title: qsTr("Settings")
    width: 600
    height: 460
    minimumWidth: 600
    maximumWidth: 600
    minimumHeight: 460
    maximumHeight: 460
    color: Theme.bvMist

    SettingsView {
        objectName: "settingsView"
        anchors.fill: parent
        visible: !window.locked
        vm: window.vm
        setup: window.setup
        updates: window.updates
        notices: window.notices
        usage: window.usage
        links: window.links
        lockSettings: window.lockSettings
        syncSheet: window.syncSheet
    }

    Loader {
        objectName: "lockedContent"
        anchors.fill: parent
        active: window.locked
        sourceComponent: lockedPlaceholder
    }

    Component {
        id: lockedPlaceholder

        LockedSettings {}
    }
}
