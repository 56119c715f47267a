import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Brimvale

// The Lock tab: whether the lock is on, "Lock now", and the lock form in a sheet for every change.
Rectangle {
    id: tab

    property LockSettingsModel settings: null

    color: Theme.bvMist
    implicitWidth: 640
    implicitHeight: 520

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column

            x: 24
            y: 24
            width: flick.width - 48
            spacing: 14

            SettingRow {
                objectName: "lockOnRow"
                visible: tab.settings !== null && tab.settings.isOn
                symbol: "lock.fill"
                title: qsTr("Lock is on")
                detail: qsTr("Locks on opening, when your computer sleeps, and after 10 idle minutes.")
                Layout.fillWidth: true

                SecondaryButton {
                    objectName: "lockNowButton"
                    text: qsTr("Lock now")
                    onClicked: tab.settings.lockNow()
                }
                SecondaryButton {
                    objectName: "turnOffButton"
                    text: qsTr("Turn off\u2026")
                    onClicked: tab.settings.turnOff()
                }
            }

            SettingRow {
                objectName: "touchIDRow"
                visible: tab.settings !== null && tab.settings.showsTouchID
                symbol: "touchid"
                title: qsTr("Touch ID")
                detail: qsTr("Unlock with your fingerprint as well as your password.")
                Layout.fillWidth: true

                Basic.Switch {
                    objectName: "touchIDSwitch"
                    Accessible.name: qsTr("Touch ID")
                    checked: tab.settings !== null && tab.settings.touchID
                    onToggled: tab.settings.setTouchID(checked)
                }
            }

            SettingRow {
                objectName: "passwordRow"
                visible: tab.settings !== null && tab.settings.isOn
                symbol: "key"
                title: qsTr("Password")
                detail: qsTr("Kept in a private file on this computer in a form nobody can read back.")
                Layout.fillWidth: true

                SecondaryButton {
                    objectName: "changePasswordButton"
                    text: qsTr("Change\u2026")
                    onClicked: tab.settings.changePassword()
                }
            }

            SettingRow {
                objectName: "emailRow"
                visible: tab.settings !== null && tab.settings.showsEmail
                symbol: "envelope"
                title: qsTr("Email for a forgotten password")
                detail: tab.settings ? tab.settings.email : ""
                Layout.fillWidth: true

                SecondaryButton {
                    objectName: "changeEmailButton"
                    text: qsTr("Change\u2026")
                    onClicked: tab.settings.changeEmail()
                }
            }

            SettingRow {
                objectName: "lockOffRow"
                visible: tab.settings !== null && !tab.settings.isOn
                symbol: "lock"
                title: qsTr("Lock Brimvale with a password")
                detail: tab.settings ? tab.settings.offDetail : ""
                Layout.fillWidth: true

                SecondaryButton {
                    objectName: "setUpButton"
                    text: qsTr("Set up\u2026")
                    onClicked: tab.settings.setUp()
                }
            }

            Text {
                objectName: "serviceNote"
                visible: text !== ""
                text: tab.settings ? tab.settings.serviceNote : ""
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.leftMargin: 4
                Layout.rightMargin: 4
            }

            Text {
                text: qsTr("The lock hides your chats and photos inside Brimvale. It doesn't lock the saved files themselves: anyone using this computer account can still open them in the file manager.")
                textFormat: Text.PlainText
                font: BVFont.small
                color: Theme.bvMuted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.leftMargin: 4
                Layout.rightMargin: 4
            }
        }
    }

    Basic.Popup {
        id: sheet

        objectName: "lockFormSheet"
        parent: tab
        modal: true
        visible: tab.settings !== null && tab.settings.form !== null
        closePolicy: Basic.Popup.NoAutoClose
        x: Math.max(0, (tab.width - width) / 2)
        y: Math.max(0, (tab.height - height) / 2)
        width: Math.min(480, tab.width)
        padding: 28
        onClosed: if (tab.settings) tab.settings.closeForm()

        background: Rectangle {
            color: Theme.bvMist
            radius: 14
            border.width: 1
            border.color: Theme.bvLine
        }

        contentItem: LockFormView {
            objectName: "sheetForm"
            form: tab.settings ? tab.settings.form : null
        }
    }
}
