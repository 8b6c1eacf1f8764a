import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ThemeColours 1.0

// A slider over a 0 to 1 position, drawn in the theme's active colour.
Slider {
    id: slider

    from: 0.0
    to: 1.0
    Material.accent: Theme.tftActiveColour
}
