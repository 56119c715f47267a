import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Brimvale

// The usage-sharing switch, what is shared (the full list on the site, and what was recorded in this
// run), and the privacy policy and terms.
SettingsPage {
    id: tab

    property UsageReporter usage: null
    property SiteLinks links: null

    SettingRow {
        symbol: "chart.bar"
        title: qsTr("Share anonymous usage data")
        detail: qsTr("Never names, numbers, messages, photos or file names. Turning it off stops it at once.")

        SettingSwitch {
            objectName: "sharingSwitch"
            label: qsTr("Share anonymous usage data")
            on: tab.usage?.sharing === true
            onFlipped: value => tab.usage?.chooseFromSettings(value)
        }
    }

    SettingRow {
        symbol: "list.bullet.rectangle"
        title: qsTr("What is shared")
        detail: qsTr("The full list, and exactly what was recorded since you opened Brimvale.")

        SecondaryButton {
            objectName: "fullListButton"
            text: qsTr("Full list")
            onClicked: tab.usage?.openDetailsPage()
        }
        SecondaryButton {
            objectName: "recordedButton"
            text: qsTr("Recorded")
            enabled: (tab.usage?.recent.length ?? 0) > 0
            onClicked: recentSheet.open()
        }
    }

    SettingRow {
        symbol: "doc.text"
        title: qsTr("Privacy policy and terms")
        detail: qsTr("Both pages are on %1.").arg(tab.links?.siteName ?? qsTr("our website"))

        SecondaryButton {
            objectName: "privacyButton"
            text: qsTr("Privacy")
            onClicked: tab.links?.openPrivacy()
        }
        SecondaryButton {
            objectName: "termsButton"
            text: qsTr("Terms")
            onClicked: tab.links?.openTerms()
        }
    }

    Popup {
        id: recentSheet

        objectName: "recentSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 560
        height: 420
        modal: true
        padding: 20
        closePolicy: Popup.CloseOnEscape
        onOpened: doneButton.forceActiveFocus()

        background: Rectangle {
            color: Theme.bvMist
            radius: 12
            border.width: 1
            border.color: Theme.bvLine
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Recorded since Brimvale opened")
                font: BVFont.heading
                color: Theme.bvInk
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

                TextEdit {
                    objectName: "recentText"
                    text: SettingsRules.recentTextOf(tab.usage?.recent ?? [])
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    selectionColor: Theme.bvMarigold
                    selectedTextColor: Theme.bvOnMarigold
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: Theme.bvInk
                    width: recentSheet.availableWidth - 16
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                SecondaryButton {
                    id: doneButton

                    objectName: "recentDoneButton"
                    text: qsTr("Done")
                    onClicked: recentSheet.close()
                    Keys.onReturnPressed: recentSheet.close()
                    Keys.onEnterPressed: recentSheet.close()
                }
            }
        }
    }
}
