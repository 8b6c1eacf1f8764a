import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZMXStrovel

// A slider over a network word from min to max (0 at the bottom when zeroAtMin), drawn
// in the theme's active colour. A drag reports the new word through networkValueEdited.
Slider {
    id: slider

    property int networkValue: 0
    property int min: 0
    property int max: 65535
    property bool zeroAtMin: false
    signal networkValueEdited(int value)

    from: min
    to: max
    stepSize: 1
    value: (zeroAtMin && networkValue === 0) ? min : networkValue
    Material.accent: Theme.tftActiveColour
    onMoved: {
        var word = Math.round(slider.value)
        if (zeroAtMin && word <= min)
            word = 0
        networkValueEdited(word)
    }
}
