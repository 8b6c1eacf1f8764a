import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZMXStrovel

// A button that stays down while on. value follows a bool driver; a click reports the
// new state through valueEdited.
Button {
    id: toggle

    property bool value: false
    signal valueEdited(bool value)

    checkable: true
    checked: value
    Material.background: checked ? Theme.tftActiveColour : undefined
    onToggled: valueEdited(checked)
}
