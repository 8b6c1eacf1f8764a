pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe; a unit's project and offline runner (cProjectUnit,
// cOfflineRunner) are not described to it.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

Pane {
    id: projectForm
    objectName: "projectForm"

    // The unit page's firmware update dialogs; none when the page is shown alone.
    property FirmwareUpdateDialogs firmwareUpdateDialogs: null
    // The set chosen in the list; empty when none.
    readonly property string chosenSet: configSetsList.currentIndex >= 0
                                        && configSetsList.currentIndex < Strovel.projects.multiConfigEntries.length
                                        ? Strovel.projects.multiConfigEntries[configSetsList.currentIndex] : ""
    // Why the typed set name cannot be used; empty when it can (re-read when the sets change).
    readonly property string setNameProblem: Strovel.projects.multiConfigEntries.length >= 0
                                             ? Strovel.projects.multiConfigNameValid(configSetName.text) : ""
    // A save or restore of every unit is prepared or running: the units show their part.
    readonly property bool setRun: Strovel.projects.multiConfigPrepared || Strovel.projects.multiConfigActiveWriting
                                   || Strovel.projects.multiConfigActiveRestoring
    readonly property bool setsEnabled: Strovel.projects.inProjectMode && Strovel.unitList.connectedToUnit
                                        && !Strovel.projects.multiConfigActiveWriting
                                        && !Strovel.projects.multiConfigActiveRestoring

    // What the file dialogs hand on once a file or folder is chosen.
    function exportTo(file: url) {
        Strovel.projects.exportProject(file)
    }
    function importFrom(source: url, folder: string, name: string) {
        Strovel.projects.importSource = source.toString()
        Strovel.projects.importProject(folder, name)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Label {
            text: Strovel.projects.projectName
            font.bold: true
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: Strovel.projects.projectLocation
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            Button {
                objectName: "exportProjectButton"
                text: qsTr("Export Project…")
                focusPolicy: Qt.NoFocus
                enabled: !Strovel.isBusy
                onClicked: exportProjectDialog.open()
            }
            Button {
                objectName: "importProjectButton"
                text: qsTr("Import Project…")
                focusPolicy: Qt.NoFocus
                enabled: !Strovel.isBusy
                onClicked: {
                    importName.text = ""
                    importProjectPopup.source = ""
                    importProjectPopup.folder = Strovel.recent.configDirectory()
                    importProjectPopup.open()
                }
            }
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
                // The unit's part in saving or restoring every unit, and its choices; the
                // outcome of the last run stays shown (an error too) until the next.
                Label {
                    objectName: "multiUnitStatus" + unitRow.index
                    Layout.preferredWidth: 170
                    visible: projectForm.setRun || text !== ""
                    text: unitRow.unit?.config?.multiConfigStatusString ?? ""
                }
                CheckBox {
                    objectName: "multiUnitUsers" + unitRow.index
                    text: qsTr("Users")
                    visible: projectForm.setRun && ((unitRow.unit?.config?.multiConfigOptions ?? 0)
                                                    & ConfigOptions.CONFIG_OPTIONS_USERS) !== 0
                    enabled: Strovel.projects.multiConfigPrepared
                    checked: unitRow.unit?.config?.multiConfigOptionsUser ?? false
                    onToggled: unitRow.unit.config.multiConfigOptionsUser = checked
                }
                CheckBox {
                    objectName: "multiUnitAudio" + unitRow.index
                    text: qsTr("Audio")
                    visible: projectForm.setRun && ((unitRow.unit?.config?.multiConfigOptions ?? 0)
                                                    & ConfigOptions.CONFIG_OPTIONS_AUDIO) !== 0
                    enabled: Strovel.projects.multiConfigPrepared
                    checked: unitRow.unit?.config?.multiConfigOptionsAudio ?? false
                    onToggled: unitRow.unit.config.multiConfigOptionsAudio = checked
                }
                CheckBox {
                    objectName: "multiUnitCC" + unitRow.index
                    text: qsTr("Controller layout")
                    visible: projectForm.setRun && ((unitRow.unit?.config?.multiConfigOptions ?? 0)
                                                    & ConfigOptions.CONFIG_OPTIONS_CUSTOM_CONTROLLER) !== 0
                    enabled: Strovel.projects.multiConfigPrepared
                    checked: unitRow.unit?.config?.multiConfigOptionsCC ?? false
                    onToggled: unitRow.unit.config.multiConfigOptionsCC = checked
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

        GroupBox {
            objectName: "configSetsSection"
            title: qsTr("Configuration Sets")
            Layout.fillWidth: true
            enabled: projectForm.setsEnabled

            RowLayout {
                anchors.fill: parent
                spacing: Theme.majorSpacing

                ListView {
                    id: configSetsList
                    objectName: "configSetsList"
                    Layout.preferredWidth: 220
                    Layout.preferredHeight: 110
                    clip: true
                    model: Strovel.projects.multiConfigEntries
                    delegate: ItemDelegate {
                        id: setRow
                        required property string modelData
                        required property int index
                        objectName: "configSet" + index
                        width: configSetsList.width
                        text: modelData
                        highlighted: ListView.isCurrentItem
                        onClicked: configSetsList.currentIndex = index
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: configSetsList.count === 0
                        text: qsTr("No sets")
                        opacity: 0.6
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    RowLayout {
                        TextField {
                            id: configSetName
                            objectName: "configSetName"
                            Layout.preferredWidth: 220
                            placeholderText: qsTr("Set name")
                        }
                        Label {
                            objectName: "configSetNameCheck"
                            color: "orange"
                            text: configSetName.text.length > 0 ? projectForm.setNameProblem : ""
                        }
                    }
                    RowLayout {
                        Button {
                            objectName: "configSetSave"
                            text: qsTr("Save All Units")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.projects.multiConfigPrepared && configSetName.text.length > 0
                                     && projectForm.setNameProblem === ""
                            onClicked: Strovel.projects.multiConfigWriteInit(configSetName.text)
                        }
                        Button {
                            objectName: "configSetRestore"
                            text: qsTr("Restore All Units")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.projects.multiConfigPrepared && projectForm.chosenSet !== ""
                            onClicked: Strovel.projects.multiConfigRestoreInit(projectForm.chosenSet)
                        }
                        Button {
                            objectName: "configSetRename"
                            text: qsTr("Rename")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.projects.multiConfigPrepared && projectForm.chosenSet !== ""
                                     && configSetName.text.length > 0 && projectForm.setNameProblem === ""
                            onClicked: {
                                Strovel.projects.renameMultiConfig(projectForm.chosenSet, configSetName.text)
                                configSetName.text = ""
                            }
                        }
                        Button {
                            objectName: "configSetDelete"
                            text: qsTr("Delete")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.projects.multiConfigPrepared && projectForm.chosenSet !== ""
                            onClicked: Strovel.projects.deleteMultiConfig(projectForm.chosenSet)
                        }
                    }
                    RowLayout {
                        visible: Strovel.projects.multiConfigPrepared
                        Label {
                            text: qsTr("Every unit prepared:")
                        }
                        Button {
                            objectName: "configSetProceed"
                            text: qsTr("Proceed")
                            focusPolicy: Qt.NoFocus
                            onClicked: Strovel.projects.multiConfigProceed()
                        }
                        Button {
                            objectName: "configSetCancel"
                            text: qsTr("Cancel")
                            focusPolicy: Qt.NoFocus
                            onClicked: Strovel.projects.multiConfigCancel()
                        }
                    }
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

    FileDialog {
        id: exportProjectDialog
        objectName: "exportProjectDialog"
        title: qsTr("Export project")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "exp"
        nameFilters: [qsTr("Project exports (*.exp)")]
        currentFolder: Strovel.recent.configDirectory()
        onAccepted: projectForm.exportTo(selectedFile)
    }

    // The archive, the folder and the name of a project to import.
    Dialog {
        id: importProjectPopup
        objectName: "importProjectPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Import project")
        standardButtons: Dialog.Ok | Dialog.Cancel
        property url source
        property string folder
        ColumnLayout {
            RowLayout {
                Button {
                    objectName: "importSourceButton"
                    text: qsTr("Archive…")
                    focusPolicy: Qt.NoFocus
                    onClicked: importSourceDialog.open()
                }
                Label {
                    Layout.preferredWidth: 320
                    elide: Text.ElideMiddle
                    text: importProjectPopup.source.toString()
                }
            }
            RowLayout {
                Button {
                    objectName: "importFolderButton"
                    text: qsTr("Folder…")
                    focusPolicy: Qt.NoFocus
                    onClicked: importFolderDialog.open()
                }
                Label {
                    Layout.preferredWidth: 320
                    elide: Text.ElideMiddle
                    text: importProjectPopup.folder
                }
            }
            TextField {
                id: importName
                objectName: "importProjectName"
                Layout.fillWidth: true
                placeholderText: qsTr("Project name")
            }
        }
        onAccepted: projectForm.importFrom(importProjectPopup.source, importProjectPopup.folder,
                                           Helpers.trimmed(importName.text))
    }
    FileDialog {
        id: importSourceDialog
        objectName: "importSourceDialog"
        title: qsTr("Import project")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Project exports (*.exp)")]
        currentFolder: Strovel.recent.configDirectory()
        onAccepted: importProjectPopup.source = selectedFile
    }
    FolderDialog {
        id: importFolderDialog
        objectName: "importFolderDialog"
        title: qsTr("Import into folder")
        currentFolder: Strovel.recent.configDirectory()
        onAccepted: importProjectPopup.folder = Strovel.texts.fileNameForQUrl(selectedFolder)
    }
}
