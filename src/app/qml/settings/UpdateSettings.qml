import QtQuick
import Brimvale

// The app's version, a check for updates now, the two automatic-update switches and the news page.
SettingsPage {
    id: tab

    property var updates: null
    property SiteLinks links: null

    // The four rows fit under the tab bar; the page does not scroll.

    SettingRow {
        symbol: "arrow.down.circle"
        title: qsTr("Brimvale %1").arg(tab.updates?.currentVersion ?? "")
        detail: qsTr("Updates are downloaded and checked here, then shown in their folder for you to install.")

        SecondaryButton {
            objectName: "checkNowButton"
            enabled: tab.updates?.canCheck ?? false
            text: qsTr("Check now")
            onClicked: tab.updates?.checkForUpdates()
        }
    }

    SettingRow {
        symbol: "calendar"
        title: qsTr("Check automatically")
        detail: qsTr("Asks %1 once a day for the latest version. Sends nothing about you or your media.")
                    .arg(tab.links?.siteName ?? qsTr("our website"))

        SettingSwitch {
            objectName: "checkAutomaticallySwitch"
            label: qsTr("Check automatically")
            on: tab.updates?.checksAutomatically ?? false
            onFlipped: value => {
                if (tab.updates)
                    tab.updates.checksAutomatically = value
            }
        }
    }

    SettingRow {
        symbol: "wand.and.stars"
        title: qsTr("Download automatically")
        detail: qsTr("Downloads and checks new versions quietly, so each is ready when you choose to install it.")

        SettingSwitch {
            objectName: "installAutomaticallySwitch"
            label: qsTr("Download automatically")
            enabled: tab.updates?.checksAutomatically ?? false
            on: tab.updates?.installsAutomatically ?? false
            onFlipped: value => {
                if (tab.updates)
                    tab.updates.installsAutomatically = value
            }
        }
    }

    SettingRow {
        symbol: "envelope"
        title: qsTr("News by email")
        detail: qsTr("Hear about new versions. Sign up on our website.")

        SecondaryButton {
            objectName: "signUpButton"
            text: qsTr("Sign up…")
            onClicked: tab.links?.openNews()
        }
    }
}
