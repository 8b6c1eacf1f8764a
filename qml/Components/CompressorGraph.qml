pragma ComponentBehavior: Bound
// Lint exceptions: PathPainterPath builds on Qt Quick's private API outside the module's library
// and is registered by hand.
// qmllint disable import type
import QtQuick
import QtQuick.Shapes
import ZMXStrovel

// A compressor's static transfer curve in its 66 dB square (-46 dB to +20 dB both ways),
// with handles for the threshold, the ratio and the make-up gain. backend is a channel's
// compressor or a compressor multi-edit member: both carry the same drivers and setRatio.
Rectangle {
    id: graph
    objectName: "compCurve"

    // A CompressorBackend or a compressor multi-edit member; a member may go before the
    // graph does.
    required property var backend
    readonly property bool live: backend !== null && backend !== undefined
    // The graph shows a multi-edit member: each release asks the editor for an undo point.
    property bool multiMember: false
    property bool interactive: true
    // Each word of a gain is 1/256 dB above 0x8000.
    function dB(word) { return (word - 32768) / 256 }
    function gainWord(decibels) { return Math.round(decibels * 256) + 32768 }
    function released() {
        if (graph.multiMember && Strovel.compMultiControl)
            Strovel.compMultiControl.requestHistoryPoint()
    }

    color: "#1c1c1c"
    border.color: Theme.tftActiveColour
    clip: true

    CompQmlBackEnd {
        id: curve
        anchors.fill: parent
        numberOfPoints: Math.max(1, Math.round(graph.width))
        threshold: graph.live ? graph.dB(graph.backend.thresholdDriver.valueUWORD) : 0
        makeUpGain: graph.live ? graph.dB(graph.backend.gainDriver.valueUWORD) : 0
        ratio: graph.live ? graph.backend.ratioDriver.valueUWORD : 0
        softKnee: graph.live ? graph.backend.softKneeDriver.value : false
        type: graph.live ? graph.backend.typeDriver.value : 0
    }

    // Unity line for reference.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "#555555"
            strokeWidth: 1
            fillColor: "transparent"
            startX: 0
            startY: graph.height
            PathLine { x: graph.width; y: 0 }
        }
    }
    Shape {
        objectName: "compCurveShape"
        anchors.fill: parent
        y: curve.yPixelMakeupGain * graph.height
        ShapePath {
            strokeColor: Theme.tftActiveColour
            strokeWidth: 2
            fillColor: "transparent"
            PathPainterPath { path: curve.yPixelCoords }
        }
    }

    component DragHandle: Rectangle {
        id: handle
        signal moved(real px, real py)
        signal done()
        width: 12
        height: 12
        radius: 6
        color: area.pressed ? "white" : Theme.tftActiveColour
        visible: graph.interactive && graph.live
        MouseArea {
            id: area
            anchors.fill: parent
            anchors.margins: -4
            preventStealing: true
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const p = mapToItem(graph, mouse.x, mouse.y)
                handle.moved(p.x, p.y)
            }
            onReleased: handle.done()
        }
    }

    DragHandle {
        objectName: "compThresholdHandle"
        x: curve.thresholdDragPoint.x - width / 2
        y: curve.thresholdDragPoint.y + curve.yPixelMakeupGain * graph.height - height / 2
        onMoved: (px, py) => {
            const level = -46 + 66 * Math.min(Math.max(px / graph.width, 0), 1)
            graph.backend.thresholdDriver.valueUWORD = graph.gainWord(level)
        }
        onDone: graph.released()
    }
    DragHandle {
        objectName: "compRatioHandle"
        x: curve.ratioDragPoint.x - width / 2
        y: curve.ratioDragPoint.y + curve.yPixelMakeupGain * graph.height - height / 2
        onMoved: (px, py) => graph.backend.setRatio(curve.thresholdDragPoint.y - py, px - curve.thresholdDragPoint.x)
        onDone: graph.released()
    }
    DragHandle {
        objectName: "compGainHandle"
        x: graph.width - width
        y: graph.height * (1 - (graph.live ? graph.dB(graph.backend.gainDriver.valueUWORD) : 0) / 18) - height / 2
        onMoved: (px, py) => {
            const level = 18 * (1 - Math.min(Math.max(py / graph.height, 0), 1))
            graph.backend.gainDriver.valueUWORD = graph.gainWord(level)
        }
        onDone: graph.released()
    }
}
