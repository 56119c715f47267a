import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Brimvale

// The lock form: one step at a time of the road of its purpose. Everything it shows and enables comes
// from the form's model; the view lays it out and hands typing and presses back.
ColumnLayout {
    id: view

    property LockForm form: null
    readonly property string step: form ? form.stepName : ""

    spacing: 16

    function focusFirst() {
        if (step === "email")
            emailField.forceActiveFocus()
        else if (step === "code")
            codeField.forceActiveFocus()
        else if (step === "password")
            passwordField.forceActiveFocus()
        else if (step === "account")
            accountField.forceActiveFocus()
    }

    Text {
        objectName: "formHeading"
        text: view.form ? view.form.heading : ""
        textFormat: Text.PlainText
        font: BVFont.title
        color: Theme.bvInk
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
    }

    IdentityProof {
        objectName: "formProof"
        visible: view.step === "identity" && proof !== null
        proof: view.form ? view.form.identity : null
        Layout.fillWidth: true
    }

    RowLayout {
        visible: view.step === "identity"
        Layout.fillWidth: true

        Item {
            Layout.fillWidth: true
        }
        QuietButton {
            objectName: "identityCancelButton"
            text: view.form ? view.form.cancelTitle : ""
            onClicked: view.form.cancel()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    Text {
        objectName: "formTopNote"
        visible: text !== ""
        text: view.form ? view.form.topNote : ""
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
    }

    LockField {
        id: emailField
        objectName: "emailField"
        visible: view.step === "email"
        placeholderText: qsTr("Your email")
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        text: view.form ? view.form.email : ""
        Layout.fillWidth: true
        onTextEdited: view.form.email = text
        onAccepted: view.form.primary()
    }

    LockField {
        id: codeField
        objectName: "codeField"
        visible: view.step === "code"
        placeholderText: qsTr("6-digit code")
        inputMethodHints: Qt.ImhDigitsOnly
        text: view.form ? view.form.code : ""
        Layout.fillWidth: true
        onTextEdited: view.form.code = text
        onAccepted: view.form.primary()
    }

    LockField {
        id: accountField
        objectName: "resetAccountField"
        visible: view.step === "account"
        echoMode: TextInput.Password
        placeholderText: qsTr("Account password")
        text: view.form ? view.form.accountPassword : ""
        Layout.fillWidth: true
        onTextEdited: view.form.accountPassword = text
        onAccepted: view.form.primary()
    }

    QuietButton {
        objectName: "resendButton"
        visible: view.step === "code"
        text: view.form ? view.form.resendTitle : ""
        enabled: view.form !== null && view.form.resendEnabled
        onClicked: view.form.resend()
    }

    LockField {
        id: passwordField
        objectName: "newPasswordField"
        visible: view.step === "password"
        echoMode: TextInput.Password
        placeholderText: view.form ? view.form.passwordPlaceholder : ""
        text: view.form ? view.form.password : ""
        Layout.fillWidth: true
        onTextEdited: view.form.password = text
    }

    LockField {
        objectName: "repeatedField"
        visible: view.step === "password"
        echoMode: TextInput.Password
        placeholderText: qsTr("Type it again")
        text: view.form ? view.form.repeated : ""
        Layout.fillWidth: true
        onTextEdited: view.form.repeated = text
        onAccepted: view.form.primary()
    }

    LockProblem {
        objectName: "mismatchLine"
        visible: view.form !== null && view.form.showsMismatch
        text: qsTr("The two passwords are different.")
        Layout.fillWidth: true
    }

    Basic.Switch {
        objectName: "touchIDSwitch"
        visible: view.form !== null && view.form.showsTouchIDSwitch
        text: qsTr("Unlock with Touch ID too")
        font: BVFont.body
        checked: view.form !== null && view.form.touchID
        onToggled: view.form.touchID = checked
    }

    Text {
        objectName: "formBottomNote"
        visible: text !== ""
        text: view.form ? view.form.bottomNote : ""
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
    }

    LockProblem {
        objectName: "formProblem"
        visible: text !== ""
        text: view.form ? view.form.problem : ""
        Layout.fillWidth: true
    }

    RowLayout {
        visible: view.step !== "identity"
        spacing: 18
        Layout.topMargin: 6
        Layout.fillWidth: true

        Item {
            Layout.fillWidth: true
        }
        Basic.BusyIndicator {
            objectName: "busyIndicator"
            visible: view.form !== null && view.form.isBusy
            running: visible
            implicitWidth: 22
            implicitHeight: 22
        }
        QuietButton {
            objectName: "cancelButton"
            text: view.form ? view.form.cancelTitle : ""
            onClicked: view.form.cancel()
        }
        PrimaryButton {
            objectName: "primaryButton"
            text: view.form ? view.form.primaryTitle : ""
            enabled: view.form !== null && view.form.primaryEnabled
            onClicked: view.form.primary()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: view.visible && view.form !== null
        onActivated: view.form.cancel()
    }

    Connections {
        target: view.form
        function onFocusFirstField() {
            view.focusFirst()
        }
        // The model keeps only the first six digits, and empties the code for a new one: the field
        // shows what it kept.
        function onChanged() {
            if (codeField.text !== view.form.code)
                codeField.text = view.form.code
        }
    }

    Component.onCompleted: focusFirst()
    onFormChanged: focusFirst()
}
