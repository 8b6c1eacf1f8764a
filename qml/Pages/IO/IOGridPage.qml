import QtQuick
import QtQuick.Controls
import ThemeColours 1.0

// The unit's patch matrix, while the unit's I/O grid backend exists (from the unit's
// first answers until it disconnects).
Pane {
    id: ioGridPage
    objectName: "ioGridPage"

    required property var unit

    padding: Theme.panelGap
    background: null

    Loader {
        anchors.fill: parent
        active: ioGridPage.unit.mirror.hasIOGrid
        sourceComponent: IOGrid {
            unit: ioGridPage.unit
            grid: ioGridPage.unit.mirror.ioGrid
        }
    }
}
