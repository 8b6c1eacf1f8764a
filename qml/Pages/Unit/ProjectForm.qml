// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which
// the module's type information cannot describe; its delegates and inline components read the
// document's ids, which Qt 6.4 cannot bind to the document.
// qmllint disable type property unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

Pane {
    id: projectForm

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
                    enabled: !Strovel.isBusy && !unitRow.unit.connectingToUnit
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
                text: Helpers.keyringStateText(Strovel.keyring)
            }
        }
    }
}
