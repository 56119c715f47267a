import QtQuick
import Brimvale

// The Settings window on sample models, one tab at a time, for screenshots.
Rectangle {
    id: sample

    property int tab: 0
    property bool locked: false
    property UsageReporter usage: null
    property SiteLinks links: null
    property LockSettingsModel lockSettings: null
    // Rows with the roles "url" and "bytes".
    property var copies: null

    width: 600
    height: 460
    color: Theme.bvMist

    SettingsView {
        anchors.fill: parent
        visible: !sample.locked
        currentTab: sample.tab
        usage: sample.usage
        links: sample.links
        lockSettings: sample.lockSettings

        vm: QtObject {
            property string archiveRoot: "/media/anna/Photos Drive/WhatsApp Media"
            property string backupRoot: "/media/anna/Photos Drive/iPhone Copies"
            property bool isVerifying: true
            property double verifyProgress: 0.42
            property bool archiveExists: true
            property bool hasCoverage: true
            property bool isShowingSetup: false
            property var storedCopyList: sample.copies
            function refreshHome() {}
            function refreshCoverage() {}
        }
        setup: QtObject {
            property bool isWorking: false
        }
        updates: QtObject {
            property string currentVersion: "1.4.2"
            property bool canCheck: true
            property bool checksAutomatically: true
            property bool installsAutomatically: false
        }
        notices: QtObject {
            property bool pausesClearing: false
        }
    }

    LockedSettings {
        anchors.fill: parent
        visible: sample.locked
    }
}
