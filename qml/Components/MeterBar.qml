import QtQuick
import ZMXStrovel

// A bar over a meter handle's level, left to right, with its peak mark when showPeak.
Rectangle {
    id: bar

    // The handle shown and set.
    required property MeterHandle param
    property bool showPeak: false
    property string levelName: ""
    property string peakName: ""
    // The handle goes with its row: when the unit goes the bar can outlive it for a moment.
    readonly property real level: param ? param.value : 0
    readonly property real peakLevel: param ? param.peak : 0

    implicitWidth: 160
    implicitHeight: 12
    color: "black"
    border.color: Theme.tftActiveColour
    Rectangle {
        objectName: bar.levelName
        x: 1
        y: 1
        height: parent.height - 2
        width: (parent.width - 2) * bar.level
        color: "#3cb043"
    }
    Rectangle {
        objectName: bar.peakName
        visible: bar.showPeak
        y: 1
        height: parent.height - 2
        width: 2
        x: 1 + (parent.width - 4) * bar.peakLevel
        color: "#e8c000"
    }
}
