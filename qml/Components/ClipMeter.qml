import QtQuick
import ZMXStrovel

// A vertical meter: the factory's meter artwork, covered above the level with translucent
// black so the bar keeps its rounded ends at any level. Levels grow from the bottom.
Item {
    id: meter

    // Normalised level, 0 to 1.
    property real value: 0
    // The meter's range in 1/256 dB.
    property int bottomOfMeter: -7680
    property int topOfMeter: 0
    property string meterStyle: "METER_STYLE_DEFAULT"
    property bool active: true
    // Corner radius of the factory meter.
    property real radius: 2

    implicitWidth: 12
    implicitHeight: 200

    Image {
        id: artwork
        objectName: "clipMeterArtwork"
        anchors.fill: parent
        cache: true
        sourceSize.width: Math.max(1, Math.round(meter.width))
        sourceSize.height: Math.max(1, Math.round(meter.height))
        source: "image://graphicsfactory/" + meter.meterStyle + " Min:**" + (meter.bottomOfMeter + 4608)
                + "** Max:**" + (meter.topOfMeter + 4608) + "**" + (meter.active ? "_ACTIVE" : "_INACTIVE")
    }

    MeterClipItem {
        objectName: "clipMeterCover"
        anchors.fill: parent
        clipHeight: (1 - meter.value) * meter.height
        color: Qt.rgba(0, 0, 0, 0.7)
        radius: meter.radius
    }
}
