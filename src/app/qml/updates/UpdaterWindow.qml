import QtQuick
import QtQuick.Window
import Brimvale

// The updater's own window: it shows while the updater asks for it (a check the user started, or an
// update run the user opened from the banner).
Window {
    id: window

    property FeedUpdater updater: null

    title: qsTr("Software Update")
    width: 480
    height: 220
    minimumWidth: 420
    minimumHeight: 200
    flags: Qt.Dialog
    visible: updater !== null && updater.windowVisible
    color: Theme.bvMist

    onClosing: {
        if (window.updater)
            window.updater.closeWindow()
    }

    UpdaterPanel {
        anchors.fill: parent
        text: window.updater ? window.updater.windowText : ""
        working: window.updater ? window.updater.working : false
        canInstall: window.updater ? window.updater.canInstall : false
        putOffLabel: window.updater ? window.updater.putOffLabel : ""
        onInstallClicked: window.updater.install()
        onPutOffClicked: window.updater.later()
        onCloseClicked: window.updater.closeWindow()
    }
}
