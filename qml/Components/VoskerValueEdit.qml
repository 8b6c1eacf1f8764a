import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// A handle's network word shown in its format: the value text followed by the units text
// (which carries its own separator). Return reads the typed text back with the format and
// writes the word to the driver, which clamps it; a refused text shows the value again.
RowLayout {
    id: valueEdit

    required property ContinuousHandle driver
    required property VXCCFormat format
    property real exponent: 1.0
    property bool editable: true
    readonly property int networkValue: driver.networkValue
    readonly property string shownText: format.interpretValue(networkValue, exponent)
                                        + format.interpretUnits(networkValue, exponent)
    readonly property alias text: field.text
    // A typed value was set.
    signal edited()

    TextField {
        id: field
        Layout.fillWidth: true
        text: valueEdit.shownText
        readOnly: !valueEdit.editable
        selectByMouse: true
        onAccepted: {
            const word = valueEdit.format.parseValue(text, valueEdit.exponent)
            if (word !== undefined) {
                valueEdit.driver.set(word)
                valueEdit.edited()
            }
            text = Qt.binding(() => valueEdit.shownText)
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                text = Qt.binding(() => valueEdit.shownText)
        }
    }
}
