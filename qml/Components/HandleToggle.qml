import QtQuick
import ZMXStrovel

// A toggle button over a switch handle.
VoskerToggleButton {
    id: toggle

    // The handle shown and set.
    required property SwitchHandle param
    readonly property bool handlePending: param.pending
    opacity: Pending.opacity(handlePending)

    value: param.value
    onValueEdited: (on) => toggle.param.set(on)
}
