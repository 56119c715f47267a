import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The Settings window's content: six tabs, opening on the first. Each time it comes on screen the
// feature "settings" is counted.
Rectangle {
    id: view

    property var vm: null
    property var setup: null
    property var updates: null
    property var notices: null
    property UsageReporter usage: null
    property SiteLinks links: null
    // The Lock tab's model.
    property LockSettingsModel lockSettings: null
    property Component syncSheet: null
    property alias currentTab: tabs.currentIndex

    implicitWidth: 600
    implicitHeight: 460
    color: Theme.bvMist

    // Each time the content comes on screen: the window shown, or the app unlocked under it.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    onOnScreenChanged: view.countShown()
    Component.onCompleted: view.countShown()

    function countShown() {
        if (onScreen)
            usage?.usedFeature("settings")
    }

    component SettingsTab: TabButton {
        id: tabButton

        property string symbol

        implicitWidth: 92
        implicitHeight: 50
        Accessible.name: text

        contentItem: Column {
            spacing: 2

            SystemSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: tabButton.symbol
                size: 18
                color: tabButton.checked ? Theme.bvMarigoldSymbol : Theme.bvMuted
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.horizontalCenter: parent.horizontalCenter
                text: tabButton.text
                font: BVFont.small
                color: tabButton.checked ? Theme.bvInk : Theme.bvMuted
            }
        }
        background: Rectangle {
            radius: 8
            color: tabButton.checked ? Theme.bvCard : "transparent"
            border.width: tabButton.checked ? 1 : 0
            border.color: Theme.bvLine
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs

            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            spacing: 4
            background: Item {}

            SettingsTab {
                objectName: "locationsTab"
                text: qsTr("Locations")
                symbol: "folder"
            }
            SettingsTab {
                objectName: "checkingTab"
                text: qsTr("Checking")
                symbol: "checkmark.shield"
            }
            SettingsTab {
                objectName: "updatesTab"
                text: qsTr("Updates")
                symbol: "arrow.down.circle"
            }
            SettingsTab {
                objectName: "lockTab"
                text: qsTr("Lock")
                symbol: "lock"
            }
            SettingsTab {
                objectName: "privacyTab"
                text: qsTr("Privacy")
                symbol: "hand.raised"
            }
            SettingsTab {
                objectName: "helpTab"
                text: qsTr("Help")
                symbol: "questionmark.circle"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.bvLine
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            LocationsSettings {
                objectName: "locationsPage"
                vm: view.vm
                notices: view.notices
            }
            CheckingSettings {
                objectName: "checkingPage"
                vm: view.vm
            }
            UpdateSettings {
                objectName: "updatesPage"
                updates: view.updates
                links: view.links
            }
            LockSettings {
                objectName: "lockPage"
                settings: view.lockSettings
            }
            PrivacySettings {
                objectName: "privacyPage"
                usage: view.usage
                links: view.links
            }
            HelpSettings {
                objectName: "helpPage"
                vm: view.vm
                setup: view.setup
                usage: view.usage
                notices: view.notices
                syncSheet: view.syncSheet
            }
        }
    }
}
