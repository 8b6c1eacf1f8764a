import QtQuick
import QtQuick.Controls
import ZMXStrovel

// A switch over a switch handle: it shows what the unit holds, or the value on its way
// dimmed until the unit has answered; a toggle sets the handle.
Switch {
    id: control

    // The handle shown and set.
    required property SwitchHandle param
    readonly property bool handlePending: param.pending

    checked: param.value
    opacity: Pending.opacity(handlePending)
    onToggled: {
        control.param.set(checked)
        // The handle decides what is shown from now on: the set, then the unit's value.
        checked = Qt.binding(() => control.param.value)
    }
}
