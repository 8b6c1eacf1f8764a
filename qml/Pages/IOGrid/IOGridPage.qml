import QtQuick
import QtQuick.Controls
import ZMXStrovel

// The unit's patch matrix.
Pane {
    id: ioGridPage
    objectName: "ioGridPage"

    required property UnitManager unit
    // The unit's I/O grid (cIOGridBackend).
    required property IOGridBackend model

    padding: Theme.panelGap
    background: null

    IOGrid {
        anchors.fill: parent
        unit: ioGridPage.unit
        grid: ioGridPage.model
    }
}
