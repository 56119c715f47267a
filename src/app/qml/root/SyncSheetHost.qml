import QtQuick
import QtQuick.Window
import Brimvale

// The sync sheet in a window of its own over the window that opened it, so that the whole sheet fits
// wherever it is opened from: 600 wide, 680 high when the screen has room, never under 420 or over 900.
// It shows the application's one sync sheet model, so a road started here goes on, and shows again,
// after the window closes. While a road runs nothing closes it but the lock; Close, Escape and the
// window's own close button reload the archive first.
Window {
    id: host

    property var services: null
    // The archive model (its two folders, `reloadArchive()` and the copies-folder choice).
    property var vm: null
    // The lock (its `isLocked`): the window goes while the app is locked, its road goes on.
    property var lock: null
    readonly property var model: services ? services.syncSheetModel() : null
    readonly property bool running: (model?.isRunning ?? false) || (model?.isStarting ?? false)

    // "Remove it…": the window has closed itself; the opener shows the backup-password guide.
    signal passwordGuideRequested

    // Shows the window, on top and with the focus, refreshing the sheet unless a road runs.
    function present() {
        if (lock?.isLocked ?? false)
            return
        if (!visible && !running)
            sheet.refresh()
        show()
        raise()
        requestActivate()
    }

    // Close, Escape and the close button: refused while a road runs; otherwise the archive is read
    // again before the window goes.
    function closeSheet() {
        if (running)
            return
        vm?.reloadArchive()
        hide()
    }

    title: qsTr("Sync WhatsApp Media from iPhone")
    flags: Qt.Dialog
    modality: Qt.WindowModal
    width: 600
    minimumWidth: 600
    maximumWidth: 600
    minimumHeight: 420
    maximumHeight: 900
    height: Math.max(minimumHeight, Math.min(680, Screen.desktopAvailableHeight - 80))
    color: Theme.bvMist

    onClosing: close => {
        close.accepted = false
        closeSheet()
    }

    Connections {
        target: host.lock
        ignoreUnknownSignals: true

        function onLocked() {
            host.hide()
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: host.closeSheet()
    }

    SyncSheet {
        id: sheet

        objectName: "syncSheetContent"
        anchors.fill: parent
        vm: host.model
        archiveVM: host.vm
        refreshOnShow: false
        // Close (enabled only while nothing runs) has reloaded the archive already.
        onDone: host.hide()
        onPasswordGuideRequested: host.passwordGuideRequested()
    }
}
