import QtQuick
import QtQuick.Layouts
import Brimvale

// The backup-password guide: one page per route. On this computer the password is turned off with the
// device tools' own command, typed in a terminal; the tool asks for the password itself, so the app
// never asks for, shows or keeps it.
StageLayout {
    id: stage

    property SetupWizard wizard
    readonly property var view: wizard ? wizard.view : ({})
    readonly property string page: view.route

    symbol: view.symbol
    mood: view.mood
    title: view.title
    message: view.message

    // choose
    RowLayout {
        visible: stage.page === "choose"
        spacing: 14
        Layout.alignment: Qt.AlignHCenter

        SecondaryButton {
            objectName: "guideDontKnow"
            text: qsTr("I don't know it")
            onClicked: stage.wizard.chooseRoute("forgotCosts")
        }
        PrimaryButton {
            id: know
            objectName: "guideKnow"
            text: qsTr("I know it")
            onClicked: stage.wizard.chooseRoute("known")
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: stage.page === "choose"
        text: qsTr("Someone may have set it years ago, in a computer's backup program.")
        textFormat: Text.PlainText
        font: BVFont.small
        color: Theme.bvMuted
        Layout.alignment: Qt.AlignHCenter
    }

    // known
    InstructionList {
        visible: stage.page === "known"
        steps: [Styled.text(qsTr("Open a **terminal** on this computer.")),
                Styled.text(qsTr("Copy this command, paste it in the terminal and press **Enter**:")),
                Styled.text(qsTr("Type the backup password when the tool asks for it. It isn't shown and %1 never sees it.").arg("Brimvale")),
                Styled.text(qsTr("If your iPhone asks for its passcode, enter it."))]
    }
    CommandBox {
        visible: stage.page === "known"
        command: stage.view.passwordCommand
        copyName: "copyCommand"
        onCopyPressed: stage.wizard.copyText(stage.view.passwordCommand)
    }
    PasswordWatchLine {
        visible: stage.page === "known"
        wizard: stage.wizard
    }
    RowLayout {
        visible: stage.page === "known"
        spacing: 14
        Layout.alignment: Qt.AlignHCenter

        SecondaryButton {
            objectName: "guideKnownBack"
            text: qsTr("Back")
            onClicked: stage.wizard.chooseRoute("choose")
        }
    }
    RowLayout {
        visible: stage.page === "known"
        spacing: 22
        Layout.alignment: Qt.AlignHCenter

        QuietButton {
            objectName: "guidePasswordFails"
            text: qsTr("The password doesn't work")
            onClicked: stage.wizard.chooseRoute("forgotCosts")
        }
        QuietButton {
            objectName: "guideCantTurnOff"
            text: qsTr("The tool won't turn it off")
            onClicked: stage.wizard.chooseRoute("managed")
        }
    }

    // forgotCosts
    BvCard {
        visible: stage.page === "forgotCosts"
        padding: 20
        Layout.fillWidth: true

        ColumnLayout {
            width: parent.width
            spacing: 18

            CostList {
                symbol: "checkmark.circle.fill"
                tint: Theme.bvLeafSymbol
                title: qsTr("Stays on your iPhone")
                text: qsTr("Photos, WhatsApp chats, messages, contacts and apps.")
            }
            Rectangle {
                height: 1
                color: Theme.bvLine
                Layout.fillWidth: true
            }
            CostList {
                symbol: "arrow.counterclockwise.circle.fill"
                tint: Theme.bvMarigoldSymbol
                title: qsTr("You'll set up again")
                text: qsTr("Wi-Fi networks, Apple Pay cards, Home Screen layout, wallpaper, and settings such as privacy, location and keyboard.")
            }
            Rectangle {
                height: 1
                color: Theme.bvLine
                Layout.fillWidth: true
            }
            CostList {
                symbol: "exclamationmark.circle.fill"
                tint: Theme.bvCoral
                title: qsTr("Stays locked")
                text: qsTr("Old iPhone backups on a computer. They still need the old password.")
            }
        }
    }
    RowLayout {
        visible: stage.page === "forgotCosts"
        spacing: 14
        Layout.alignment: Qt.AlignHCenter

        SecondaryButton {
            objectName: "guideCostsBack"
            text: qsTr("Back")
            onClicked: stage.wizard.chooseRoute("choose")
        }
        PrimaryButton {
            id: showSteps
            objectName: "guideShowSteps"
            text: qsTr("Show me the steps")
            onClicked: stage.wizard.chooseRoute("forgotSteps")
        }
    }

    // forgotSteps
    InstructionList {
        visible: stage.page === "forgotSteps"
        steps: [Styled.text(qsTr("Open **Settings › General › Transfer or Reset iPhone**.")),
                Styled.text(qsTr("Tap **Reset**, then **Reset All Settings**. Don't choose Erase All Content and Settings.")),
                Styled.text(qsTr("Enter your iPhone passcode and confirm.")),
                Styled.text(qsTr("When your iPhone has restarted, unlock it. If it asks, tap **Trust**."))]
    }
    // The watch's line comes after the steps it waits on.
    PasswordWatchLine {
        visible: stage.page === "forgotSteps"
        wizard: stage.wizard
    }
    ColumnLayout {
        visible: stage.page === "forgotSteps"
        spacing: 10
        Layout.fillWidth: true

        HelpLine {
            text: qsTr("If your iPhone makes you wait an hour, that's its protection against theft. It usually doesn't apply at home or at work, so try again there.")
        }
        HelpLine {
            text: "You can close " + "Brimvale" + " and come back later. Just start a save again."
        }
    }
    QuietButton {
        visible: stage.page === "forgotSteps"
        objectName: "guideStepsBack"
        text: qsTr("Back")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.chooseRoute("forgotCosts")
    }

    // managed
    BvCard {
        visible: stage.page === "managed"
        padding: 20
        Layout.fillWidth: true

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: Styled.text(qsTr("To check, open **Settings › General › VPN & Device Management** on your iPhone. If you see a management profile, ask your IT team. Without their change, %1 can't save from this iPhone.").arg("Brimvale"))
            textFormat: Text.StyledText
            font: BVFont.body
            color: Theme.bvInk
            wrapMode: Text.WordWrap
        }
    }
    PasswordWatchLine {
        visible: stage.page === "managed"
        wizard: stage.wizard
    }
    SecondaryButton {
        visible: stage.page === "managed"
        objectName: "guideNoProfile"
        text: qsTr("There's no profile on my iPhone")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stage.wizard.chooseRoute("choose")
    }

    DefaultKey {
        button: stage.page === "choose" ? know : stage.page === "forgotCosts" ? showSteps : null
    }
}
