import QtQuick
import QtQuick.Controls
import ZMXStrovel

// A choice over an integer handle: the entry at the handle's value (the last one for a
// larger value), and the chosen index sets the handle.
ComboBox {
    id: combo

    // The handle shown and set.
    required property IntegerHandle param
    readonly property bool handlePending: param.pending
    opacity: Pending.opacity(handlePending)

    currentIndex: Math.min(param.value, count - 1)
    onActivated: (index) => combo.param.set(index)
}
