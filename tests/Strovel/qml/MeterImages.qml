import QtQuick

// Meter artwork from the graphics factory at several sizes; "ready" fires once every
// image has loaded or failed.
Rectangle {
    id: root
    width: 760
    height: 280
    color: "#4d4d4f"

    signal ready()

    property int settled: 0
    readonly property var requests: [
        { id: "METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_ACTIVE", w: 10, h: 200 },
        { id: "METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_ACTIVE", w: 16, h: 120 },
        { id: "METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_INACTIVE", w: 10, h: 200 },
        { id: "METER_STEREO_STYLE_DEFAULT LEFT Min:**-7680** Max:**4608** _ACTIVE", w: 8, h: 200 },
        { id: "METER_STEREO_STYLE_DEFAULT RIGHT Min:**-7680** Max:**4608** _ACTIVE", w: 8, h: 200 },
        { id: "GR_METER Min:**-5120** Max:**0**_ACTIVE", w: 12, h: 200 },
        { id: "HISTOGRAM NUMERICAL_SCALE Min:**-15360** Max:**0**_ACTIVE", w: 60, h: 200 },
        { id: "METER_SCALE LEFT Min:**-7680** Max:**4608**", w: 30, h: 200 },
        { id: "METER_SCALE Min:**-7680** Max:**4608**", w: 30, h: 200 },
        { id: "METER_BORDERED_BACKGROUNDMETER_STYLE_DEFAULT", w: 14, h: 204 },
        { id: "METER_STYLE_DEFAULT NUMERICAL_SCALE Min:**-15360** Max:**2560**_ACTIVE", w: 20, h: 240 },
        { id: "LIST_SELECTION_HANDLE*DISABLED", w: 24, h: 24 },
        { id: "LIST_SELECTION_HANDLE_INACTIVE", w: 40, h: 40 }
    ]

    Row {
        x: 12
        y: 12
        spacing: 14

        Repeater {
            model: root.requests

            Image {
                required property var modelData
                objectName: "meterImage"
                asynchronous: true
                source: "image://graphicsfactory/" + modelData.id
                sourceSize: Qt.size(modelData.w, modelData.h)
                property size requested: Qt.size(modelData.w, modelData.h)
                property bool counted: false

                function settle() {
                    if (counted || status === Image.Loading || status === Image.Null)
                        return;
                    counted = true;
                    root.settled += 1;
                    if (root.settled === root.requests.length)
                        root.ready();
                }
                onStatusChanged: settle()
                Component.onCompleted: settle()
            }
        }
    }
}
