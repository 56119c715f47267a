import QtQuick
import Brimvale

// The wizard's screen: the urgent notice bar, the update banner (not while a save runs or a notice
// takes its place) and the setup wizard below them.
Item {
    id: setupScreen

    property RootView root: null
    property SetupWizard wizard: null
    property NoticeCenter notices: null
    property UpdateModel updates: null

    Column {
        id: bars

        width: parent.width

        UrgentNoticeBar {
            width: parent.width
            center: setupScreen.notices
            updates: setupScreen.updates
        }
        UpdateBanner {
            width: parent.width
            visible: shown && (setupScreen.root?.showsUpdateBanner ?? false)
            updates: setupScreen.updates
        }
    }
    SetupWizardView {
        objectName: "setupWizard"
        anchors.top: bars.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        wizard: setupScreen.wizard
    }
}
