import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// The unit's configuration archive: save the whole configuration into a file, restore one
// (or a template shipped beside the program) after choosing what it offers, and follow
// the progress.
Pane {
    id: configPanel

    required property UnitManager unit
    readonly property UnitConfigArchive config: unit.config
    readonly property bool running: config.writingConfig || config.restoringConfig
    // What the save offers, asked when its dialog opens.
    property int writeOptions: 0
    property int chosenWriteOptions: 0

    padding: 0
    background: null
    objectName: "configArchivePanel"

    // What the file dialogs hand on once a file is chosen.
    function saveTo(file: url) {
        configPanel.config.writeConfig(file, configPanel.chosenWriteOptions)
    }
    function restoreFrom(file: url) {
        configPanel.config.restoreConfig(file)
    }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.majorSpacing

        Button {
            objectName: "saveConfigButton"
            text: qsTr("Save Config…")
            focusPolicy: Qt.NoFocus
            enabled: !configPanel.running && !configPanel.unit.isBusy
            onClicked: {
                configPanel.writeOptions = configPanel.config.availableWriteConfigOptions()
                saveOptionUsers.checked = false
                saveOptionAudio.checked = false
                saveOptionCC.checked = false
                saveConfigOptions.open()
            }
        }
        Button {
            objectName: "restoreConfigButton"
            text: qsTr("Restore Config…")
            focusPolicy: Qt.NoFocus
            enabled: !configPanel.running && !configPanel.unit.isBusy
            onClicked: openConfigDialog.open()
        }
        ProgressBar {
            objectName: "configProgressBar"
            Layout.fillWidth: true
            visible: configPanel.running
            from: 0
            to: 100
            value: configPanel.config.configProgress
        }
        ComboBox {
            id: templateList
            objectName: "templateConfigList"
            Layout.preferredWidth: 220
            visible: configPanel.config.templateConfigList.length > 0
            model: configPanel.config.templateConfigList
        }
        Button {
            objectName: "restoreTemplateButton"
            text: qsTr("Restore Template")
            focusPolicy: Qt.NoFocus
            visible: templateList.visible
            enabled: !configPanel.running && !configPanel.unit.isBusy && templateList.currentIndex >= 0
            onClicked: configPanel.config.restoreTemplateConfig(templateList.currentIndex)
        }
    }

    Dialog {
        id: saveConfigOptions
        objectName: "saveConfigOptions"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Save configuration")
        standardButtons: Dialog.Ok | Dialog.Cancel
        ColumnLayout {
            CheckBox {
                id: saveOptionUsers
                objectName: "saveOptionUsers"
                text: qsTr("User profiles")
                visible: (configPanel.writeOptions & ConfigOptions.CONFIG_OPTIONS_USERS) !== 0
            }
            CheckBox {
                id: saveOptionAudio
                objectName: "saveOptionAudio"
                text: qsTr("Audio tracks")
                visible: (configPanel.writeOptions & ConfigOptions.CONFIG_OPTIONS_AUDIO) !== 0
            }
            CheckBox {
                id: saveOptionCC
                objectName: "saveOptionCC"
                text: qsTr("Custom controller layout")
                visible: (configPanel.writeOptions & ConfigOptions.CONFIG_OPTIONS_CUSTOM_CONTROLLER) !== 0
            }
        }
        onAccepted: {
            configPanel.chosenWriteOptions = (saveOptionUsers.checked ? ConfigOptions.CONFIG_OPTIONS_USERS : 0)
                    | (saveOptionAudio.checked ? ConfigOptions.CONFIG_OPTIONS_AUDIO : 0)
                    | (saveOptionCC.checked ? ConfigOptions.CONFIG_OPTIONS_CUSTOM_CONTROLLER : 0)
            saveConfigDialog.open()
        }
    }
    FileDialog {
        id: saveConfigDialog
        objectName: "saveConfigDialog"
        title: qsTr("Save configuration")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "cfg"
        nameFilters: [qsTr("Configuration files (*.cfg)")]
        currentFolder: Strovel.recent.configDirectory()
        onAccepted: configPanel.saveTo(selectedFile)
    }
    FileDialog {
        id: openConfigDialog
        objectName: "openConfigDialog"
        title: qsTr("Restore configuration")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Configuration files (*.cfg)")]
        currentFolder: Strovel.recent.configDirectory()
        onAccepted: configPanel.restoreFrom(selectedFile)
    }

    Dialog {
        id: restoreOptionsDialog
        objectName: "restoreOptionsDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Restore configuration")
        standardButtons: Dialog.Ok | Dialog.Cancel
        // What the archive offers, set as the dialog is asked for.
        property int offered: 0
        readonly property int typeBits: ConfigOptions.CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16
                                        | ConfigOptions.CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32
                                        | ConfigOptions.CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX64
        ColumnLayout {
            Label {
                objectName: "restoreDifferentTypeNotice"
                visible: (restoreOptionsDialog.offered & restoreOptionsDialog.typeBits) !== 0
                text: (restoreOptionsDialog.offered & ConfigOptions.CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16) !== 0
                      ? qsTr("This configuration comes from a ZMX-16 unit: it will be fitted to this unit.")
                      : (restoreOptionsDialog.offered & ConfigOptions.CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32) !== 0
                        ? qsTr("This configuration comes from a ZMX-32 unit: it will be fitted to this unit.")
                        : qsTr("This configuration comes from a ZMX-64 unit: it will be fitted to this unit.")
            }
            CheckBox {
                id: restoreOptionUsers
                objectName: "restoreOptionUsers"
                text: qsTr("User profiles")
                visible: (restoreOptionsDialog.offered & ConfigOptions.CONFIG_OPTIONS_USERS) !== 0
            }
            CheckBox {
                id: restoreOptionAudio
                objectName: "restoreOptionAudio"
                text: qsTr("Audio tracks")
                visible: (restoreOptionsDialog.offered & ConfigOptions.CONFIG_OPTIONS_AUDIO) !== 0
            }
            CheckBox {
                id: restoreOptionClearAudio
                objectName: "restoreOptionClearAudio"
                text: qsTr("Delete the unit's tracks first")
                visible: restoreOptionAudio.visible
                enabled: restoreOptionAudio.checked
            }
            CheckBox {
                id: restoreOptionCC
                objectName: "restoreOptionCC"
                text: qsTr("Custom controller layout")
                visible: (restoreOptionsDialog.offered & ConfigOptions.CONFIG_OPTIONS_CUSTOM_CONTROLLER) !== 0
            }
        }
        onAboutToShow: {
            restoreOptionUsers.checked = false
            restoreOptionAudio.checked = false
            restoreOptionClearAudio.checked = false
            restoreOptionCC.checked = false
        }
        onAccepted: configPanel.config.continueRestoreConfig(
                        (restoreOptionsDialog.offered & restoreOptionsDialog.typeBits)
                        | (restoreOptionUsers.checked ? ConfigOptions.CONFIG_OPTIONS_USERS : 0)
                        | (restoreOptionAudio.checked ? ConfigOptions.CONFIG_OPTIONS_AUDIO : 0)
                        | (restoreOptionAudio.checked && restoreOptionClearAudio.checked
                           ? ConfigOptions.CONFIG_OPTIONS_CLEAR_AUDIO_ON_RESTORE : 0)
                        | (restoreOptionCC.checked ? ConfigOptions.CONFIG_OPTIONS_CUSTOM_CONTROLLER : 0))
        onRejected: configPanel.config.cancelRestoreConfig()
    }

    Connections {
        target: configPanel.config
        function onShowRestoreConfigOptions() {
            restoreOptionsDialog.offered = configPanel.config.configOptions()
            restoreOptionsDialog.open()
        }
    }
    Connections {
        target: configPanel.unit.mirror
        function onClosePopups() {
            saveConfigOptions.close()
            restoreOptionsDialog.close()
        }
    }
}
