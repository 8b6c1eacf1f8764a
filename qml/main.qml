// Lint exceptions: Qt 6.4's type information lacks Qt.application's font; Qt 6.4's type
// information lacks the StandardKey enumeration.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZMXStrovel

ApplicationWindow {
    id: mainWindow

    width: 1280
    height: 800
    minimumWidth: 1024
    minimumHeight: 768
    visible: true
    title: "ZMX Strovel " + Strovel.version
    // The application font (17-point Arial) for every control; Material has its own otherwise.
    font: Qt.application.font

    Material.theme: Material.Light
    Material.primary: Theme.formBackgroundColour
    Material.accent: Theme.tftActiveColour
    color: Theme.mainThemeColour

    onClosing: Strovel.closingMainWindow()

    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: mainWindow.close()
    }

    Root {
        anchors.fill: parent
    }

    // The compressor multi-edit of this window.
    CompMultiControl {
        windowFlag: true
    }
}
