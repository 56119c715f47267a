import QtQuick
import QtQuick.Layouts
import Brimvale

// The block through which the user proves who they are: the lock password (while a record exists)
// and the account password in the app's own masked field.
ColumnLayout {
    id: block

    property ProveIdentity proof: null

    spacing: 14

    ColumnLayout {
        visible: block.proof !== null && block.proof.showsPassword
        spacing: 14
        Layout.fillWidth: true

        LockField {
            id: passwordField
            objectName: "passwordField"
            echoMode: TextInput.Password
            placeholderText: qsTr("Password")
            text: block.proof ? block.proof.password : ""
            enabled: block.proof !== null && block.proof.fieldEnabled
            Layout.fillWidth: true
            onTextEdited: block.proof.password = text
            onAccepted: block.proof.check()
        }
        LockProblem {
            objectName: "passwordProblem"
            visible: text !== ""
            text: block.proof ? block.proof.problem : ""
            Layout.fillWidth: true
        }
        PrimaryButton {
            objectName: "checkButton"
            text: block.proof ? block.proof.action : ""
            enabled: block.proof !== null && block.proof.canCheck
            Layout.fillWidth: true
            onClicked: block.proof.check()
        }
    }

    RowLayout {
        spacing: 18
        Layout.alignment: Qt.AlignHCenter
        visible: touchButton.visible || accountButton.visible

        SecondaryButton {
            id: touchButton
            objectName: "touchIDButton"
            text: qsTr("Touch ID")
            symbol: "touchid"
            visible: block.proof !== null && block.proof.showsTouchID
        }
        SecondaryButton {
            id: accountButton
            objectName: "accountPasswordButton"
            text: qsTr("Use account password")
            visible: block.proof !== null && block.proof.showsAccountPassword && !block.proof.asksAccountPassword
            onClicked: block.proof.openAccountPassword()
        }
    }

    ColumnLayout {
        objectName: "accountPasswordBlock"
        visible: block.proof !== null && block.proof.asksAccountPassword
        spacing: 12
        Layout.fillWidth: true

        Text {
            text: qsTr("Type the password you use to log in to this computer.")
            textFormat: Text.PlainText
            font: BVFont.small
            color: Theme.bvMuted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
        }
        LockField {
            id: accountField
            objectName: "accountPasswordField"
            echoMode: TextInput.Password
            placeholderText: qsTr("Account password")
            text: block.proof ? block.proof.accountPassword : ""
            enabled: block.proof !== null && block.proof.accountFieldEnabled
            Layout.fillWidth: true
            onTextEdited: block.proof.accountPassword = text
            onAccepted: block.proof.checkAccountPassword()
            onVisibleChanged: if (visible) forceActiveFocus()
        }
        LockProblem {
            objectName: "accountProblem"
            visible: text !== ""
            text: block.proof ? block.proof.accountProblem : ""
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 18
            Layout.alignment: Qt.AlignHCenter

            QuietButton {
                objectName: "accountCancelButton"
                text: qsTr("Cancel")
                onClicked: block.proof.cancelAccountPassword()
            }
            PrimaryButton {
                objectName: "accountCheckButton"
                text: block.proof ? block.proof.action : ""
                enabled: block.proof !== null && block.proof.canCheckAccount
                onClicked: block.proof.checkAccountPassword()
            }
        }
    }

    Connections {
        target: block.proof
        function onFocusPassword() {
            if (passwordField.visible)
                passwordField.forceActiveFocus()
        }
    }

    Component.onCompleted: if (proof) proof.appeared()
    onProofChanged: if (proof) proof.appeared()
}
