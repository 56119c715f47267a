import QtQuick
import QtQuick.Layouts
import Brimvale

// Fills the window while the archive's drive is unplugged: the media are safe, plug the drive in, or
// use another folder.
Rectangle {
    id: view

    required property ArchiveViewModel vm
    property string drive: vm.missingDrive

    color: Theme.bvMist
    focus: true
    Keys.onReturnPressed: checkAgain.clicked()
    Keys.onEnterPressed: checkAgain.clicked()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 560)
        spacing: 28

        HeroSymbol {
            Layout.alignment: Qt.AlignHCenter
            systemName: "externaldrive.badge.exclamationmark"
            mood: Theme.Waiting
            size: 132
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "driveTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: qsTr("Plug in the drive \u201C%1\u201D").arg(view.drive)
                font: BVFont.display
                color: Theme.bvInk
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 480
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: BVFont.body.pixelSize + 3 + 4
                text: qsTr("Your saved photos and videos are on this drive. They are safe. Plug it in and they will appear here by themselves.")
                font: BVFont.body
                color: Theme.bvMuted
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16

            // The text-only button sits on the primary one's centre line.
            QuietButton {
                objectName: "useDifferentFolder"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Use a different folder\u2026")
                onClicked: view.vm.chooseArchiveFolder()
            }
            PrimaryButton {
                id: checkAgain
                objectName: "checkAgain"
                text: qsTr("Check again")
                onClicked: view.vm.reloadArchive()
            }
        }
    }
}
