import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brimvale

// The home screen: the newest photos, where the archive is and how much it holds, the one next step,
// the safety and place tiles, and the temporary iPhone copies still on this computer.
Rectangle {
    id: home

    required property ArchiveViewModel vm
    property NoticeCenter notices: null
    property bool showGuide: false

    color: Theme.bvMist
    focus: true
    Keys.onReturnPressed: if (next.visible && !next.busy) next.triggered()
    Keys.onEnterPressed: if (next.visible && !next.busy) next.triggered()

    HomePresenter {
        id: look
        vm: home.vm
        pausesClearing: home.notices !== null && home.notices.pausesClearing
    }

    Component.onCompleted: {
        vm.refreshHome()
        vm.refreshCoverage()
    }

    function perform(card) {
        if (card === HomePresenter.FreeUpCard) {
            home.showGuide = true
            home.vm.noteSpaceGuideShown()
        } else if (card === HomePresenter.RebuildIndexCard) {
            home.vm.rebuildIndex()
        } else {
            home.vm.startReturningSave()
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        Item {
            width: scroller.availableWidth
            implicitHeight: content.implicitHeight + 72

            ColumnLayout {
                id: content
                x: Math.max(36, (parent.width - width) / 2)
                y: 36
                width: Math.min(980, parent.width - 72)
                spacing: 28

                Item {
                    objectName: "mosaic"
                    visible: home.vm.recentPhotoList.count > 0
                    Layout.fillWidth: true
                    implicitHeight: mosaic.implicitHeight
                    Accessible.ignored: true

                    GridLayout {
                        id: mosaic
                        width: parent.width
                        columns: 7
                        columnSpacing: 8
                        rowSpacing: 8
                        Repeater {
                            model: home.vm.recentPhotoList
                            // Seven squares across the mosaic's width: sized from the grid itself,
                            // since tiles have no width of their own for the layout to share out.
                            delegate: MosaicTile {
                                required filePath
                                required mediaType
                                // Whole pixels: the layout rounds each square up, which would make
                                // the mosaic wider than the cards below it.
                                Layout.preferredWidth: Math.max(0, Math.floor((parent.width - 6 * 8) / 7))
                                Layout.preferredHeight: Layout.preferredWidth
                            }
                        }
                    }
                    // Fades the lower half of the mosaic into the background.
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: "transparent" }
                            GradientStop { position: 0.5; color: "transparent" }
                            GradientStop { position: 1.0; color: Qt.rgba(Theme.bvMist.r, Theme.bvMist.g, Theme.bvMist.b, 0.75) }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "homeTitle"
                        Layout.fillWidth: true
                        // Wrapped lines of even length, never a last line of one word.
                        Layout.maximumWidth: TextFit.balanced(look.title, font, content.width)
                        text: look.title
                        textFormat: Text.PlainText
                        font: BVFont.display
                        color: Theme.bvInk
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "homeSentence"
                        Layout.fillWidth: true
                        text: look.sentence
                        font: BVFont.system(17, Font.Normal, false)
                        color: Theme.bvMuted
                        wrapMode: Text.Wrap
                    }
                }

                NextActionCard {
                    id: next
                    objectName: "nextAction"
                    visible: look.card !== HomePresenter.NoCard
                    Layout.fillWidth: true
                    symbol: look.cardSymbol
                    title: look.cardTitle
                    message: look.cardMessage
                    button: look.cardButton
                    busy: look.cardBusy
                    onTriggered: home.perform(look.card)
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    HomeTile {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        symbol: "checkmark.shield.fill"
                        tint: Theme.symbolOf(look.safetyTint, Theme.dark)
                        title: look.safetyTitle
                        detail: look.safetyDetail
                        action: qsTr("See all chats")
                        buttonName: "seeAllChats"
                        onPerformed: home.vm.sidebarSelection = "safeToDelete"
                    }
                    HomeTile {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        symbol: "folder.fill"
                        tint: Theme.bvMarigoldSymbol
                        title: look.placeTitle
                        detail: qsTr("Sorted into People and Groups folders, by year.")
                        action: qsTr("Open Folder")
                        buttonName: "openFolder"
                        onPerformed: home.vm.openArchiveInFinder()
                    }
                }

                ListView {
                    objectName: "storedCopies"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    interactive: false
                    spacing: 16
                    model: look.showsStoredCopies ? home.vm.storedCopyList : null
                    delegate: StoredCopyCard {
                        required property int index
                        required sizeText
                        width: ListView.view.width
                        onDeleteRequested: ListView.view.model.activate(index)
                    }
                }
            }
        }
    }

    Popup {
        id: sheet
        objectName: "guideSheet"
        modal: true
        visible: home.showGuide
        anchors.centerIn: parent
        padding: 0
        onClosed: home.showGuide = false
        contentItem: FreeUpSpaceGuide {
            objectName: "guide"
            notice: ({
                onlyNotice: home.notices !== null && home.notices.pausesClearing,
                notice: home.notices !== null ? home.notices.message : ""
            })
            onDone: home.showGuide = false
        }
    }
}
