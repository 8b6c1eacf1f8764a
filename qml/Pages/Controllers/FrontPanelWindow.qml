// Lint exceptions: its Loader's component reads the document's ids: Qt 6.4 makes a bound
// component (pragma ComponentBehavior: Bound) only as a view's delegate, so it reads them
// unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The front panel of a 32- or 16-channel unit (cFrontPanelBackend): its screen as the unit
// draws it, Up, Down and Select, and the soft keys with their LEDs. Keys write their
// pressed state to their switch drivers.
//
// The window closes itself (the user, or removingSim from the program's side): its content
// goes first, then the backend.
Window {
    id: panelWindow
    objectName: "frontPanelWindow"

    required property FrontPanelBackend backend
    // Set once the window has let go of its backend.
    property bool released: false

    function release(fromWindow: bool) {
        if (released)
            return
        released = true
        const panel = backend
        if (fromWindow && panel)
            panel.closingWindow()
        destroy()
    }

    title: backend ? backend.title : ""
    width: 560
    height: 420
    minimumWidth: 400
    minimumHeight: 320
    color: "#2b2b2b"
    visible: true

    onClosing: release(true)

    Connections {
        target: panelWindow.backend
        function onRemovingSim() {
            panelWindow.release(false)
        }
    }

    Loader {
        anchors.fill: parent
        anchors.margins: 12
        active: !panelWindow.released
        sourceComponent: RowLayout {
            id: panel
            // The backend as the content reads it (its lists are models of drivers).
            readonly property var backend: panelWindow.backend
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 8

                // 160 x 128, scaled to the room it has.
                FrontPanelScreen {
                    objectName: "frontPanelScreen"
                    backend: panelWindow.backend
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: width * 128 / 160
                }
                RowLayout {
                    spacing: 6
                    Layout.alignment: Qt.AlignHCenter
                    Repeater {
                        model: panel.backend ? panel.backend.leds : null
                        delegate: Rectangle {
                            required property int index
                            required property var qtObject
                            objectName: "frontPanelLED" + index
                            readonly property int value: qtObject.value
                            implicitWidth: 40
                            implicitHeight: 8
                            radius: 3
                            color: value > 0 ? "#2ecc71" : "#1e1e1e"
                            border.color: "#808080"
                        }
                    }
                }
                RowLayout {
                    spacing: 6
                    Layout.alignment: Qt.AlignHCenter
                    Repeater {
                        model: panel.backend ? panel.backend.switches : null
                        delegate: Button {
                            required property int index
                            required property var qtObject
                            objectName: "frontPanelKey" + index
                            text: (index + 1).toString()
                            implicitWidth: 40
                            onPressedChanged: qtObject.value = pressed
                        }
                    }
                }
            }

            ColumnLayout {
                spacing: 8
                Layout.alignment: Qt.AlignVCenter
                Button {
                    objectName: "frontPanelUp"
                    text: qsTr("Up")
                    onPressedChanged: panel.backend.upSwitchDriver.value = pressed
                }
                Button {
                    objectName: "frontPanelSelect"
                    text: qsTr("Select")
                    onPressedChanged: panel.backend.selectSwitchDriver.value = pressed
                }
                Button {
                    objectName: "frontPanelDown"
                    text: qsTr("Down")
                    onPressedChanged: panel.backend.downSwitchDriver.value = pressed
                }
            }
        }
    }
}
