import QtQuick
import QtQuick.Layouts
import Brimvale

// The main window once an archive is in place: the sidebar, and the detail column with the notice bar,
// the update banner and the screen the sidebar selection names.
Rectangle {
    id: main

    required property ArchiveViewModel vm
    property NoticeCenter notices: null
    property UpdateModel updates: null
    // The media browser's model; until the application hands one over, a placeholder stands in.
    property var browser: null

    // Which screen a selection shows; a new screen is built only when this changes, so moving from one
    // chat to another, or from all media to other media, keeps the screen's own state.
    readonly property string screenName: {
        const key = vm.sidebarSelection
        if (key === "people" || key === "groups" || key === "importHistory" || key === "safeToDelete")
            return key
        if (key === "allMedia" || key === "unmapped" || key.startsWith("conversation:"))
            return "media"
        return "home"
    }

    color: Theme.bvMist

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            objectName: "sidebar"
            vm: main.vm
            Layout.fillHeight: true
            Layout.minimumWidth: 220
            Layout.preferredWidth: 240
            Layout.maximumWidth: 300
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.bvLine
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            UrgentNoticeBar {
                Layout.fillWidth: true
                center: main.notices
                updates: main.updates
            }
            UpdateBanner {
                Layout.fillWidth: true
                visible: shown && (main.notices === null || !main.notices.hasNotice)
                updates: main.updates
            }
            Loader {
                id: detail
                objectName: "detail"
                // The screen in it takes the keyboard (Return on home's next step), also after a click
                // in the sidebar.
                focus: true
                onLoaded: if (visible) forceActiveFocus()
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    function showScreen() {
        const files = {
            "home": "HomeView.qml", "people": "ConversationGallery.qml", "groups": "ConversationGallery.qml",
            "importHistory": "ActivityList.qml", "safeToDelete": "SafeToDeleteScreen.qml",
            "media": "MediaPlaceholder.qml"
        }
        const properties = { "vm": main.vm }
        if (screenName === "home" || screenName === "safeToDelete")
            properties.notices = main.notices
        if (screenName === "groups")
            properties.kind = "group"
        if (screenName === "media" && main.browser !== null) {
            properties.browser = main.browser
            detail.setSource("../media/MediaBrowser.qml", properties)
            return
        }
        detail.setSource(files[screenName], properties)
    }
    onScreenNameChanged: showScreen()
    Component.onCompleted: showScreen()
}
