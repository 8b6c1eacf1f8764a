// Lint exceptions: its Loader's component reads the document's ids: Qt 6.4 makes a bound
// component (pragma ComponentBehavior: Bound) only as a view's delegate, so it reads them
// unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Layouts
import ZMXStrovel

// A simulated controller of one slot (KP6, KP8, KP1, KP4, GPIO box) or the unit's own GPIO:
// its strips side by side, each with its keys and LEDs, its LCD screen and its rotaries or
// fader; KP6 and KP8 with the view and layer keys below. Keys write their pressed state to
// their switch drivers; LEDs and screens show what the unit sends.
//
// The window closes itself (the user, or removingSim from the program's side): its content
// goes first, then the simulator.
Window {
    id: simWindow
    objectName: "simulatorWindow"

    required property IPCSimulatorBackend backend
    // Set once the window has let go of its simulator.
    property bool released: false

    readonly property int ipcType: backend ? backend.ipcType : StrovelControllers.CONTROL_TYPE_INVALID
    readonly property bool hasScreens: ipcType === StrovelControllers.KP_6_TYPE
                                       || ipcType === StrovelControllers.KP_8_TYPE
                                       || ipcType === StrovelControllers.KP_1_TYPE
    readonly property bool isGPIO: ipcType === StrovelControllers.KP_GPIO_TYPE
                                   || ipcType === StrovelControllers.INTERNAL_GPIO_TYPE

    // The controllers' colours by LED and backlight number (0 off).
    readonly property var ledColours: ["#1e1e1e", "#ff454a", "#2ecc71", "#f5d76e", "#446cb3", "#c850c8", "#4ecdc4",
                                    "#e1e1e1"]
    function colourOf(value: int): color {
        return value > 0 && value < ledColours.length ? ledColours[value] : ledColours[0]
    }

    // Lets go of the simulator: from the window (tell the popout manager) or from the program.
    function release(fromWindow: bool) {
        if (released)
            return
        released = true
        const sim = backend
        if (fromWindow && sim)
            sim.closingWindow()
        destroy()
    }

    title: backend ? backend.title : ""
    width: Math.max(360, content.implicitWidth + 24)
    height: Math.max(200, content.implicitHeight + 24)
    color: "#2b2b2b"
    visible: true

    onClosing: release(true)

    Connections {
        target: simWindow.backend
        function onRemovingSim() {
            simWindow.release(false)
        }
    }

    Loader {
        id: content
        anchors.centerIn: parent
        active: !simWindow.released
        sourceComponent: ColumnLayout {
            spacing: 12

            RowLayout {
                spacing: 10
                Repeater {
                    model: simWindow.backend ? simWindow.backend.strips : null
                    delegate: SimulatorStrip {
                        window: simWindow
                    }
                }
            }

            // The view key and the six layer keys of KP6 and KP8.
            RowLayout {
                id: utility
                // The utility strip (cIPCtlrSimUtilityStripBackend), null for other types.
                readonly property var strip: simWindow.backend ? simWindow.backend.utilityStrip : null
                visible: strip !== null
                spacing: 8
                Layout.alignment: Qt.AlignHCenter

                SimulatorKey {
                    objectName: "simViewKey"
                    text: qsTr("View")
                    driver: utility.strip ? utility.strip.viewSwitchDriver : null
                    led: utility.strip ? utility.strip.viewLEDDriver : null
                    window: simWindow
                }
                Repeater {
                    model: utility.strip ? utility.strip.layerSwitchDrivers : null
                    delegate: SimulatorKey {
                        required property int index
                        required property var qtObject
                        objectName: "simLayerKey" + index
                        text: qsTr("Layer %1").arg(index + 1)
                        driver: qtObject
                        led: utility.strip.layerLEDDrivers.get(index)
                        window: simWindow
                    }
                }
            }
        }
    }
}
