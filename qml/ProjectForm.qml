import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import "StrovelHelpers.js" as Helpers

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
        RowLayout {
            Button {
                text: qsTr("Manage Keyring")
                focusPolicy: Qt.NoFocus
                enabled: strovel.keyring !== null && typeof keyringDialogs !== "undefined"
                onClicked: keyringDialogs.openManageKeyringPopup()
            }
            Label {
                text: Helpers.keyringStateText(strovel.keyring)
            }
        }
    }
}
