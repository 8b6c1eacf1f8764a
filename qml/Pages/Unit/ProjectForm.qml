pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe; a unit's project and offline runner (cProjectUnit,
// cOfflineRunner) are not described to it.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

Pane {
    id: projectForm

    // The unit page's firmware update dialogs; none when the page is shown alone.
    property FirmwareUpdateDialogs firmwareUpdateDialogs: null

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Label {
            text: Strovel.projects.projectName
            font.bold: true
        }
        Label {
            text: Strovel.projects.projectLocation
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }

        ListView {
            id: unitList
            objectName: "projectUnitList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: Strovel.unitList.units

            delegate: RowLayout {
                id: unitRow
                required property var qtObject
                required property int index
                // Read optionally: a unit that is not the project's goes from the list
                // before its row.
                readonly property var unit: qtObject
                width: unitList.width
                spacing: Theme.minorSpacing

                Rectangle {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    color: unitRow.unit?.project.unitColour ?? "transparent"
                    border.color: "white"
                }
                Label {
                    Layout.preferredWidth: 220
                    text: unitRow.unit?.unitName ?? ""
                    elide: Text.ElideRight
                }
                Label {
                    Layout.preferredWidth: 90
                    text: unitRow.unit?.unitTypeString ?? ""
                }
                Label {
                    Layout.fillWidth: true
                    text: unitRow.unit?.connectionStatusString ?? ""
                }
                Button {
                    text: qsTr("Run Offline")
                    focusPolicy: Qt.NoFocus
                    visible: !(unitRow.unit?.connectedToUnit ?? true)
                    enabled: !Strovel.isBusy && !(unitRow.unit?.connectingToUnit ?? true)
                    onClicked: unitRow.unit.offline.connectToOffline()
                }
                Button {
                    objectName: "projectUnitUpdate" + unitRow.index
                    text: qsTr("Update")
                    focusPolicy: Qt.NoFocus
                    visible: !(unitRow.unit?.connectedToUnit ?? true) && projectForm.firmwareUpdateDialogs !== null
                             && projectForm.firmwareUpdateDialogs.unitNeedsUpdate(
                                 unitRow.unit.unitName, projectForm.firmwareUpdateDialogs.foundRevision)
                    onClicked: projectForm.firmwareUpdateDialogs.openUpdateSelection(unitRow.unit.unitName)
                }
                Button {
                    text: qsTr("Disconnect")
                    focusPolicy: Qt.NoFocus
                    visible: unitRow.unit?.connectedToUnit ?? false
                    onClicked: unitRow.unit.disconnectFromUnit()
                }
                Button {
                    text: qsTr("Remove")
                    focusPolicy: Qt.NoFocus
                    enabled: !(unitRow.unit?.connectedToUnit ?? true) && !(unitRow.unit?.connectingToUnit ?? true)
                    onClicked: Strovel.projects.removeUnitFromProject(unitRow.unit.unitName)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: newUnitName
                objectName: "newUnitNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Unit name")
                maximumLength: 15
            }
            ComboBox {
                id: newUnitType
                model: ["ZMX-64", "ZMX-32", "ZMX-16"]
                implicitContentWidthPolicy: ComboBox.WidestText
            }
            Button {
                text: qsTr("Add Unit")
                focusPolicy: Qt.NoFocus
                enabled: Strovel.texts.isUnitNameValid(Helpers.trimmed(newUnitName.text))
                onClicked: {
                    Strovel.projects.addUnitToProject(Helpers.trimmed(newUnitName.text), newUnitType.currentIndex + 1)
                    newUnitName.text = ""
                }
            }
        }

        RowLayout {
            Button {
                text: qsTr("Connect All")
                focusPolicy: Qt.NoFocus
                enabled: !Strovel.isBusy && Strovel.unitList.units.count > 0
                onClicked: Strovel.projects.projectUnitsConnect()
            }
            Button {
                text: Strovel.projects.projectAutoConnecting ? qsTr("Cancel") : qsTr("Disconnect All")
                focusPolicy: Qt.NoFocus
                enabled: Strovel.projects.projectAutoConnecting || Strovel.projects.projectUnitsAvailableToDisconnect
                onClicked: Strovel.projects.projectAutoConnecting ? Strovel.projects.cancelAutoconnect()
                                                         : Strovel.projects.projectUnitsDisconnect()
            }
            Button {
                objectName: "closeProjectButton"
                text: qsTr("Close Project")
                focusPolicy: Qt.NoFocus
                onClicked: Strovel.projects.closeProject()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "projectFirmwareUpdaterButton"
                text: qsTr("Unit Firmware Updater")
                focusPolicy: Qt.NoFocus
                enabled: projectForm.firmwareUpdateDialogs !== null
                onClicked: projectForm.firmwareUpdateDialogs.openUpdateSelection("")
            }
            Button {
                text: qsTr("Manage Keyring")
                focusPolicy: Qt.NoFocus
                onClicked: Strovel.showKeyringManager()
            }
            Label {
                text: Helpers.keyringStateText(Strovel.keyring)
            }
        }
    }
}
