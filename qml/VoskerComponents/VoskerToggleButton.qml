import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ThemeColours 1.0

// A button that stays down while on.
Button {
    id: toggle

    checkable: true
    Material.background: checked ? Theme.tftActiveColour : undefined
}
