import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import "../../StrovelHelpers.js" as Helpers

Pane {
    id: projectForm

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Label {
            text: strovel.projects.projectName
            font.bold: true
        }
        Label {
            text: strovel.projects.projectLocation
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
            model: strovel.unitList.units

            delegate: RowLayout {
                id: unitRow
                required property var model
                readonly property var unit: model.qtObject
                width: unitList.width
                spacing: Theme.minorSpacing

                Rectangle {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    color: unitRow.unit.project.unitColour
                    border.color: "white"
                }
                Label {
                    Layout.preferredWidth: 220
                    text: unitRow.unit.unitName
                    elide: Text.ElideRight
                }
                Label {
                    Layout.preferredWidth: 90
                    text: unitRow.unit.unitTypeString
                }
                Label {
                    Layout.fillWidth: true
                    text: unitRow.unit.connectionStatusString
                }
                Button {
                    text: qsTr("Run Offline")
                    focusPolicy: Qt.NoFocus
                    visible: !unitRow.unit.connectedToUnit
                    enabled: !strovel.isBusy && !unitRow.unit.connectingToUnit
                    onClicked: unitRow.unit.offline.connectToOffline()
                }
                Button {
                    objectName: "projectUnitUpdate" + unitRow.model.index
                    text: qsTr("Update")
                    focusPolicy: Qt.NoFocus
                    visible: !unitRow.unit.connectedToUnit && typeof firmwareUpdateDialogs !== "undefined"
                             && firmwareUpdateDialogs.unitNeedsUpdate(unitRow.unit.unitName,
                                                                      firmwareUpdateDialogs.foundRevision)
                    onClicked: firmwareUpdateDialogs.openUpdateSelection(unitRow.unit.unitName)
                }
                Button {
                    text: qsTr("Disconnect")
                    focusPolicy: Qt.NoFocus
                    visible: unitRow.unit.connectedToUnit
                    onClicked: unitRow.unit.disconnectFromUnit()
                }
                Button {
                    text: qsTr("Remove")
                    focusPolicy: Qt.NoFocus
                    enabled: !unitRow.unit.connectedToUnit && !unitRow.unit.connectingToUnit
                    onClicked: strovel.projects.removeUnitFromProject(unitRow.unit.unitName)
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
                enabled: strovel.texts.isUnitNameValid(Helpers.trimmed(newUnitName.text))
                onClicked: {
                    strovel.projects.addUnitToProject(Helpers.trimmed(newUnitName.text), newUnitType.currentIndex + 1)
                    newUnitName.text = ""
                }
            }
        }

        RowLayout {
            Button {
                text: qsTr("Connect All")
                focusPolicy: Qt.NoFocus
                enabled: !strovel.isBusy && strovel.unitList.units.count > 0
                onClicked: strovel.projects.projectUnitsConnect()
            }
            Button {
                text: strovel.projects.projectAutoConnecting ? qsTr("Cancel") : qsTr("Disconnect All")
                focusPolicy: Qt.NoFocus
                enabled: strovel.projects.projectAutoConnecting || strovel.projects.projectUnitsAvailableToDisconnect
                onClicked: strovel.projects.projectAutoConnecting ? strovel.projects.cancelAutoconnect()
                                                         : strovel.projects.projectUnitsDisconnect()
            }
            Button {
                objectName: "closeProjectButton"
                text: qsTr("Close Project")
                focusPolicy: Qt.NoFocus
                onClicked: strovel.projects.closeProject()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "projectFirmwareUpdaterButton"
                text: qsTr("Unit Firmware Updater")
                focusPolicy: Qt.NoFocus
                enabled: typeof firmwareUpdateDialogs !== "undefined"
                onClicked: firmwareUpdateDialogs.openUpdateSelection("")
            }
            Button {
                text: qsTr("Manage Keyring")
                focusPolicy: Qt.NoFocus
                enabled: typeof keyringDialogs !== "undefined"
                onClicked: keyringDialogs.openManageKeyringPopup()
            }
            Label {
                text: Helpers.keyringStateText(strovel.keyring)
            }
        }
    }
}
