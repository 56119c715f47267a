import QtQuick
import Brimvale

// The sync sheet as a sheet of the Settings window: a model of its own, made when the sheet opens and
// gone with it.
Item {
    id: host

    property var services: null
    property ArchiveViewModel vm: null
    readonly property var model: services ? services.newSyncSheetModel() : null

    signal done

    implicitWidth: sheet.implicitWidth
    implicitHeight: sheet.implicitHeight

    SyncSheet {
        id: sheet

        anchors.fill: parent
        vm: host.model
        archiveVM: host.vm
        onDone: host.done()
    }
}
