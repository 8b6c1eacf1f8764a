import QtQuick
import ZMXStrovel

// A slider over a continuous handle's word: it shows what the unit holds (or the value on
// its way) and a drag sets the handle, which clamps to its range.
VoskerSlider {
    id: slider

    // The handle shown and set.
    required property ContinuousHandle param
    readonly property bool handlePending: param.pending
    opacity: Pending.opacity(handlePending)

    networkValue: param.networkValue
    min: param.min
    max: param.max
    zeroAtMin: param.zeroAtMin
    onNetworkValueEdited: (word) => slider.param.set(word)
}
