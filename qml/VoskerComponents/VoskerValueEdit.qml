import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A value text with its units; Return hands the typed text on.
RowLayout {
    id: valueEdit

    property string valueText: ""
    property string unitsText: ""
    signal textEntered(string text)

    TextField {
        Layout.fillWidth: true
        text: valueEdit.valueText
        selectByMouse: true
        onAccepted: valueEdit.textEntered(text)
    }
    Label {
        text: valueEdit.unitsText
    }
}
