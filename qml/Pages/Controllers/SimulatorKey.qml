import QtQuick
import QtQuick.Controls

// A key of a simulated controller: held down, its switch driver is on; its face takes the
// colour of its LED driver's value.
Button {
    id: key

    // cQtBooleanSwitchDriver and cQtIntegerSwitchDriver, or null.
    property var driver: null
    property var led: null
    // The simulator's window, for its colours.
    required property var window
    // The LED item's name, "" for none.
    property string ledName: ""

    readonly property int ledValue: led ? led.value : 0

    implicitWidth: 72
    implicitHeight: 44
    enabled: driver !== null
    onPressedChanged: if (driver) driver.value = pressed

    background: Rectangle {
        radius: 4
        color: key.pressed ? Qt.darker(key.window.colourOf(key.ledValue), 1.6) : key.window.colourOf(key.ledValue)
        border.color: key.visualFocus ? "#ffffff" : "#808080"
        border.width: 1

        Rectangle {
            objectName: key.ledName
            visible: key.led !== null
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: 3
            width: 14
            height: 5
            radius: 2
            color: key.ledValue > 0 ? key.window.colourOf(key.ledValue) : "#000000"
            border.color: "#606060"
            // The LED's number for tests and tools.
            property int value: key.ledValue
        }
    }
    contentItem: Label {
        text: key.text
        color: key.ledValue === 7 || key.ledValue === 3 ? "#000000" : "#ffffff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
