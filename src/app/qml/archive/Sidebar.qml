import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Brimvale

// The archive browser's places, bound to the view model's selection, and "Save new media" pinned at
// the bottom.
Rectangle {
    id: sidebar

    required property ArchiveViewModel vm

    color: Theme.bvCard
    implicitWidth: 240

    component SectionHeader: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        leftPadding: 14
        topPadding: 14
        bottomPadding: 4
        font: BVFont.small
        color: Theme.bvMuted
    }

    component Row_: T.ItemDelegate {
        id: row
        property string key
        property string symbol
        property string count: ""
        property ArchiveViewModel model: null
        readonly property bool current: model !== null && model.sidebarSelection === key

        objectName: "sidebar-" + key
        width: parent ? parent.width : 0
        implicitHeight: 34
        leftPadding: 14
        rightPadding: 14
        Accessible.name: count !== "" ? text + ", " + count : text
        Accessible.onPressAction: clicked()
        onClicked: model.sidebarSelection = key

        background: Rectangle {
            radius: 8
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            color: row.current ? Qt.rgba(Theme.bvMarigold.r, Theme.bvMarigold.g, Theme.bvMarigold.b, 0.22)
                               : row.hovered ? Qt.rgba(Theme.bvInk.r, Theme.bvInk.g, Theme.bvInk.b, 0.05)
                                             : "transparent"
        }
        contentItem: RowLayout {
            spacing: 10
            SystemSymbol {
                name: row.symbol
                color: row.current ? Theme.bvInk : Theme.bvMuted
            }
            Text {
                Accessible.ignored: true
                Layout.fillWidth: true
                text: row.text
                font: BVFont.body
                color: Theme.bvInk
                elide: Text.ElideRight
            }
            Text {
                Accessible.ignored: true
                visible: row.count !== ""
                text: row.count
                font: BVFont.small
                color: Theme.bvMuted
            }
        }
    }

    Flickable {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: saveArea.top
        contentHeight: rows.implicitHeight
        clip: true

        Column {
            id: rows
            width: parent.width
            topPadding: 10

            Row_ { model: sidebar.vm; key: "home"; symbol: "house"; text: qsTr("Home") }
            SectionHeader { text: qsTr("Your media") }
            Row_ { model: sidebar.vm; key: "allMedia"; symbol: "photo.on.rectangle.angled"; text: qsTr("Photos & Videos") }
            Row_ {
                model: sidebar.vm
                key: "people"; symbol: "person.2"; text: qsTr("People")
                count: sidebar.vm.peopleList.countText
            }
            Row_ {
                model: sidebar.vm
                key: "groups"; symbol: "person.3"; text: qsTr("Groups")
                count: sidebar.vm.groupList.countText
            }
            Row_ { model: sidebar.vm; key: "unmapped"; symbol: "tray"; text: qsTr("Other media") }
            SectionHeader { text: qsTr("Safety") }
            Row_ { model: sidebar.vm; key: "safeToDelete"; symbol: "checkmark.shield"; text: qsTr("Safe to delete") }
            Row_ { model: sidebar.vm; key: "importHistory"; symbol: "clock.arrow.circlepath"; text: qsTr("Past saves") }
        }
    }

    Item {
        id: saveArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: saveButton.implicitHeight + 28
        height: implicitHeight

        PrimaryButton {
            id: saveButton
            objectName: "saveNewMedia"
            anchors.fill: parent
            anchors.margins: 14
            text: qsTr("Save new media")
            symbol: "iphone.and.arrow.forward"
            onClicked: sidebar.vm.startReturningSave()
        }
    }
}
