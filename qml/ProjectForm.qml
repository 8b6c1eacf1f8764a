import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0

Pane {
    id: projectForm

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Label {
            text: strovel.projectName
            font.bold: true
        }
        Label {
            text: strovel.projectLocation
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
