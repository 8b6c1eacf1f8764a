import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// One strip of a simulated controller (cIPCSimulatorStripBackend): its upper key and LED,
// its LCD screen, its lower key and LED, its main and shift controllers (a fader on a KP8)
// and its latching switch, as far as the controller has them. A GPIO strip is one input
// and one output.
ColumnLayout {
    id: strip

    required property int index
    required property var qtObject
    // The simulator's window (ControllerSimulatorWindow).
    required property var window

    readonly property bool gpio: window.isGPIO
    readonly property var screen: qtObject.screenDriver
    readonly property var main: qtObject.mainContinuousControllerDriver
    readonly property var shift: qtObject.shiftContinuousControllerDriver
    readonly property bool fader: window.ipcType === StrovelControllers.KP_8_TYPE

    spacing: 6

    SimulatorKey {
        objectName: "simKey" + strip.index + "_0"
        ledName: strip.gpio ? "" : "simLED" + strip.index + "_0"
        visible: strip.qtObject.upperSwitchDriver !== null
        text: strip.gpio ? qsTr("In %1").arg(strip.index + 1) : (strip.index + 1).toString()
        driver: strip.qtObject.upperSwitchDriver
        led: strip.gpio ? null : strip.qtObject.upperLEDDriver
        window: strip.window
        Layout.alignment: Qt.AlignHCenter
    }
    // A GPIO output: the LED alone.
    Rectangle {
        objectName: "simLED" + strip.index + "_0"
        visible: strip.gpio
        readonly property int value: strip.qtObject.upperLEDDriver ? strip.qtObject.upperLEDDriver.value : 0
        implicitWidth: 72
        implicitHeight: 24
        radius: 4
        color: value > 0 ? "#2ecc71" : "#1e1e1e"
        border.color: "#808080"
        Layout.alignment: Qt.AlignHCenter
        Label {
            anchors.centerIn: parent
            text: qsTr("Out %1").arg(strip.index + 1)
            color: "#ffffff"
        }
    }

    SimulatorScreen {
        visible: strip.screen !== null
        screen: strip.screen
        number: strip.index
        Layout.alignment: Qt.AlignHCenter
    }

    SimulatorKey {
        objectName: "simKey" + strip.index + "_1"
        ledName: "simLED" + strip.index + "_1"
        visible: strip.qtObject.lowerSwitchDriver !== null
        text: (strip.index + 1).toString()
        driver: strip.qtObject.lowerSwitchDriver
        led: strip.qtObject.lowerLEDDriver
        window: strip.window
        Layout.alignment: Qt.AlignHCenter
    }

    // Rotaries turn by dragging up and down; their values are the unit's words.
    Dial {
        objectName: "simRotary" + strip.index
        visible: strip.main !== null && !strip.fader
        inputMode: Dial.Vertical
        from: strip.main ? strip.main.min : 0
        to: strip.main ? strip.main.max : 1
        value: strip.main ? strip.main.networkValue : 0
        implicitWidth: 64
        implicitHeight: 64
        onMoved: if (strip.main) strip.main.networkValue = Math.round(value)
        Layout.alignment: Qt.AlignHCenter
    }
    Slider {
        objectName: "simFader" + strip.index
        visible: strip.main !== null && strip.fader
        orientation: Qt.Vertical
        from: strip.main ? strip.main.min : 0
        to: strip.main ? strip.main.max : 1
        value: strip.main ? strip.main.networkValue : 0
        implicitHeight: 160
        onMoved: if (strip.main) strip.main.networkValue = Math.round(value)
        Layout.alignment: Qt.AlignHCenter
    }
    Dial {
        objectName: "simShiftRotary" + strip.index
        visible: strip.shift !== null
        inputMode: Dial.Vertical
        from: strip.shift ? strip.shift.min : 0
        to: strip.shift ? strip.shift.max : 1
        value: strip.shift ? strip.shift.networkValue : 0
        implicitWidth: 48
        implicitHeight: 48
        onMoved: if (strip.shift) strip.shift.networkValue = Math.round(value)
        Layout.alignment: Qt.AlignHCenter
    }
    // The latching switch: lit while the unit holds the shifted function.
    Rectangle {
        objectName: "simLatch" + strip.index
        visible: strip.qtObject.shiftControlDriver !== null
        readonly property bool on: strip.qtObject.shiftControlDriver ? strip.qtObject.shiftControlDriver.value : false
        implicitWidth: 48
        implicitHeight: 18
        radius: 3
        color: on ? "#f5d76e" : "#1e1e1e"
        border.color: "#808080"
        Layout.alignment: Qt.AlignHCenter
        Label {
            anchors.centerIn: parent
            text: qsTr("Shift")
            font.pixelSize: 11
            color: parent.on ? "#000000" : "#ffffff"
        }
    }
}
