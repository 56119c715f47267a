import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Brimvale

// The main window's whole content while the app is locked: the badge, the title, the identity proof,
// the road to a reset of a forgotten password, and a note while a save goes on behind the lock.
Rectangle {
    id: screen

    property LockScreenModel model: null

    color: Theme.bvMist
    implicitWidth: 720
    implicitHeight: 640

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 80)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column

            x: 40
            width: flick.width - 80
            y: Math.max(40, (flick.contentHeight - implicitHeight) / 2)
            spacing: 26

            HeroSymbol {
                objectName: "lockBadge"
                visible: screen.model !== null && !screen.model.isResetting
                systemName: "lock"
                mood: Theme.Neutral
                size: 104
                Layout.alignment: Qt.AlignHCenter
            }

            Text {
                objectName: "lockTitle"
                visible: screen.model !== null && !screen.model.isResetting
                text: qsTr("Brimvale is locked")
                textFormat: Text.PlainText
                font: BVFont.display
                color: Theme.bvInk
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
            }

            Text {
                objectName: "unreadableText"
                visible: screen.model !== null && !screen.model.isResetting && screen.model.isUnreadable
                text: qsTr("Your lock settings couldn't be read. Unlock with your account password, then turn the lock on again in Settings.")
                textFormat: Text.PlainText
                font: BVFont.body
                color: Theme.bvMuted
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.preferredWidth: Math.min(440, column.width)
                Layout.alignment: Qt.AlignHCenter
            }

            IdentityProof {
                objectName: "lockProof"
                visible: screen.model !== null && !screen.model.isResetting
                proof: screen.model ? screen.model.identity : null
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(340, column.width)
                Layout.alignment: Qt.AlignHCenter
            }

            QuietButton {
                id: forgotButton
                objectName: "forgotButton"
                visible: screen.model !== null && !screen.model.isResetting && screen.model.showsForgot
                text: qsTr("Forgot your password?")
                hoverEnabled: true
                Layout.alignment: Qt.AlignHCenter
                Basic.ToolTip.visible: hovered
                Basic.ToolTip.text: screen.model ? screen.model.forgotHelp : ""
                onClicked: screen.model.forgotPassword()
            }

            Text {
                objectName: "stuckText"
                visible: screen.model !== null && !screen.model.isResetting && text !== ""
                text: screen.model ? screen.model.stuckHelp : ""
                textFormat: Text.PlainText
                font: BVFont.body
                color: Theme.bvInk
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.preferredWidth: Math.min(520, column.width)
                Layout.alignment: Qt.AlignHCenter
            }

            RowLayout {
                objectName: "savingNote"
                visible: screen.model !== null && !screen.model.isResetting && screen.model.saving
                spacing: 8
                Layout.alignment: Qt.AlignHCenter

                SystemSymbol {
                    name: "iphone"
                    size: 16
                    color: Theme.bvMuted
                }
                Text {
                    text: qsTr("Your save is still running. Keep your iPhone plugged in.")
                    textFormat: Text.PlainText
                    font: BVFont.small
                    color: Theme.bvMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            LockFormView {
                objectName: "resetForm"
                visible: form !== null
                form: screen.model && screen.model.isResetting ? screen.model.form : null
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(440, column.width)
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
