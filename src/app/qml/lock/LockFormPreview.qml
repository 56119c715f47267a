import QtQuick
import Brimvale

// The lock form on its sheet's surface, for screenshots.
Rectangle {
    id: preview

    property LockForm form: null

    color: Theme.bvMist
    implicitWidth: 480
    implicitHeight: 560

    LockFormView {
        x: 28
        y: 28
        width: preview.width - 56
        form: preview.form
    }
}
