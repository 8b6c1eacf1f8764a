import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A value text with its units; Return hands the typed text on. Bound to a network word,
// it shows the word ("Off" for 0 when zeroAtMin) and reports a typed word in min..max.
RowLayout {
    id: valueEdit

    property string valueText: ""
    property string unitsText: ""
    property int networkValue: 0
    property int min: 0
    property int max: 65535
    property bool zeroAtMin: false
    property bool showsNetworkValue: false
    signal textEntered(string text)
    signal networkValueEdited(int value)

    TextField {
        Layout.fillWidth: true
        text: !valueEdit.showsNetworkValue ? valueEdit.valueText
              : (valueEdit.zeroAtMin && valueEdit.networkValue === 0 ? qsTr("Off")
                                                                      : valueEdit.networkValue.toString())
        selectByMouse: true
        onAccepted: {
            valueEdit.textEntered(text)
            var word = parseInt(text)
            if (valueEdit.showsNetworkValue && !isNaN(word))
                valueEdit.networkValueEdited(Math.max(valueEdit.min, Math.min(valueEdit.max, word)))
        }
    }
    Label {
        text: valueEdit.unitsText
    }
}
