import QtQuick

// Every id family of the graphics factory's control artwork at a realistic size, each
// image labelled with its id. "ready" fires once every image has loaded or failed. Where a
// picture's colour is fixed, sx, sy and colour name one opaque pixel of it.
Rectangle {
    id: root
    width: 1280
    height: 900
    color: "#4d4d4f"

    signal ready()

    property int settled: 0
    readonly property var requests: [
        { id: "BUTTON_BASIC_RED_RECT_BUTTON *ON*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_RED_RECT_BUTTON *OFF*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_RED_RECT_BUTTON *OFF* *DOWN*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_RED_RECT_BUTTON *OFF*DISABLED*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_BLUE_RECT_BUTTON*ON**UP*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_BLUE_RECT_BUTTON*OFF**DOWN*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_GREEN_RECT_BUTTON*DISABLED*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_YELLOW_RECT_BUTTON *ON*", w: 80, h: 40 },
        { id: "BUTTON_BASIC_GREY_RECT_BUTTON *OFF*", w: 80, h: 40 },
        { id: "ROTARY*GLOW*DEFAULT*ON*", w: 60, h: 60, sx: 30, sy: 30, colour: "#5a5a5a" },
        { id: "ROTARY*GLOW*RED*OFF*", w: 60, h: 60, sx: 30, sy: 30, colour: "#ff0000" },
        { id: "ROTARY*GLOW*BLUE*DISABLED*", w: 60, h: 60, sx: 30, sy: 30, colour: "#1e1e1e" },
        { id: "ROTARY_DIAL*DEFAULT", w: 60, h: 60, sx: 29, sy: 10, colour: "#000000" },
        { id: "GLOW_EFFECT_ROTARY", w: 90, h: 90 },
        { id: "GLOW_EFFECT_PAN", w: 100, h: 60 },
        { id: "VALUE_ACTIVE", w: 90, h: 30 },
        { id: "VALUE_INACTIVE", w: 90, h: 30 },
        { id: "VALUE_DISABLED", w: 90, h: 30 },
        { id: "PAN_ACTIVE", w: 90, h: 30 },
        { id: "PAN_INACTIVE", w: 90, h: 30 },
        { id: "LIST_SELECTION", w: 140, h: 30, sx: 70, sy: 14, colour: "#1e1e1e" },
        { id: "LIST_ITEM", w: 140, h: 30, sx: 70, sy: 3, colour: "#bdbdbd" },
        { id: "LIST_ITEM_SELECTED", w: 140, h: 30 },
        { id: "LIST_BOX_BACKGROUND_DEFAULT", w: 140, h: 80, sx: 70, sy: 40, colour: "#5a5a5a" },
        { id: "LED RED*ON*", w: 20, h: 20 },
        { id: "LED GREEN*OFF*", w: 20, h: 20 },
        { id: "LED YELLOW*ON*", w: 20, h: 20 },
        { id: "RADIO_BUTTON *ON*", w: 20, h: 20 },
        { id: "RADIO_BUTTON *OFF*", w: 20, h: 20 },
        { id: "FADER_STYLE_DEFAULT KNOB", w: 40, h: 60, sx: 20, sy: 30, colour: "#ffffff" },
        { id: "FADER_STYLE_DEFAULT BACKGROUND", w: 40, h: 160, sx: 20, sy: 80, colour: "#000000" },
        { id: "SLIDER", w: 90, h: 90, shownW: 40, shownH: 20 },
        { id: "TAB_ACTIVE_TOP_EDGE", w: 100, h: 30, sx: 50, sy: 15, colour: "#446cb3" },
        { id: "TAB_INACTIVE_TOP_EDGE", w: 100, h: 30, sx: 50, sy: 10, colour: "#5a5a5a" },
        { id: "TAB_INACTIVE_BLUEDOT_BOTTOM_EDGE", w: 100, h: 30, sx: 50, sy: 20, colour: "#5a5a5a" },
        { id: "TAB_ACTIVE_", w: 100, h: 30 },
        { id: "PROGRESS_BAR_BACKGROUND", w: 200, h: 12, sx: 100, sy: 6, colour: "#1d1d1d" },
        { id: "PROGRESS_BAR", w: 200, h: 12, sx: 100, sy: 6, colour: "#d1d3d4" },
        { id: "PAGER_DOT", w: 12, h: 12, sx: 6, sy: 6, colour: "#d1d3d4" },
        { id: "EDITOR_ARROW_UP_ENABLED", w: 20, h: 20 },
        { id: "EDITOR_ARROW_DOWN", w: 20, h: 20 },
        { id: "CELL_STEREO", w: 40, h: 20 },
        { id: "CELL_INACTIVE", w: 40, h: 20, sx: 20, sy: 10, colour: "#252525" },
        { id: "PANEL", w: 200, h: 120, sx: 100, sy: 60, colour: "#1e1e1e" },
        { id: "PANEL_MAIN|-BGCOLOUR:#102030--FGCOLOUR:#ffffff-|", w: 200, h: 120, sx: 100, sy: 60, colour: "#102030" },
        { id: "PANEL_TITLE|-FGCOLOUR:#ffa500-|", w: 200, h: 120, sx: 100, sy: 39, colour: "#ffa500" },
        { id: "PANEL_TITLEBAR", w: 200, h: 120, sx: 100, sy: 80, colour: "#1e1e1e" },
        { id: "PANEL_TABBAR_RIGHT", w: 200, h: 120, sx: 199, sy: 60, colour: "#1e1e1e" },
        { id: "PANEL_NORTH|-BGCOLOUR:#406080-|", w: 200, h: 120 }
    ]

    Flow {
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        Repeater {
            model: root.requests

            Column {
                id: entry
                required property var modelData
                spacing: 2

                Image {
                    objectName: "galleryImage"
                    asynchronous: true
                    source: "image://graphicsfactory/" + entry.modelData.id
                    sourceSize: Qt.size(entry.modelData.w, entry.modelData.h)
                    property size expected: Qt.size(entry.modelData.shownW || entry.modelData.w,
                                                     entry.modelData.shownH || entry.modelData.h)
                    property point sample: Qt.point(entry.modelData.sx === undefined ? -1 : entry.modelData.sx,
                                                    entry.modelData.sy === undefined ? -1 : entry.modelData.sy)
                    property string colour: entry.modelData.colour || ""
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

                Text {
                    width: Math.max(entry.modelData.w, 90)
                    text: entry.modelData.id
                    color: "#e0e0e0"
                    font.pixelSize: 9
                    elide: Text.ElideRight
                }
            }
        }
    }
}
