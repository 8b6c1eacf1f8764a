pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// The unit's 64 controlled devices with their switches and variables, and the device and
// variable dialogs that describe a device.
Pane {
    id: devicesPage
    objectName: "devicesPage"

    required property UnitManager unit
    // The unit's device manager (cDeviceControlManagerBackend).
    required property DeviceControlManagerBackend model
    readonly property var manager: model
    readonly property var editor: manager.editor
    // The device the dialogs and file choices act on.
    property var device: null

    padding: Theme.panelGap
    background: null

    function showError(text) {
        if (text.length > 0) {
            errorDialog.text = text
            errorDialog.open()
        }
    }
    function edit(target) {
        device = target
        target.prepForEdit()
        if (editor.isConfigured)
            deviceDialog.open()
        else
            deviceModeDialog.open()
    }

    RowList {
        id: deviceList
        objectName: "deviceList"
        anchors.fill: parent
        spacing: 2
        model: devicesPage.manager.deviceControlBackends

        delegate: Column {
            id: deviceRow
            required property var qtObject
            required property int index
            readonly property var backend: qtObject
            property bool open: backend.isConfigured
            width: deviceList.rowWidth

            RowLayout {
                objectName: "deviceRow" + deviceRow.index
                width: parent.width
                spacing: 8
                onImplicitWidthChanged: deviceList.rowMade(implicitWidth)
                Component.onCompleted: deviceList.rowMade(implicitWidth)
                ToolButton {
                    text: deviceRow.open ? "\u25BE" : "\u25B8"
                    enabled: deviceRow.backend.isConfigured
                    onClicked: deviceRow.open = !deviceRow.open
                }
                Label {
                    Layout.fillWidth: true
                    text: deviceRow.backend.numberedDeviceName
                    elide: Text.ElideRight
                    opacity: deviceRow.backend.isConfigured ? 1.0 : 0.5
                }
                Switch {
                    objectName: "deviceEnabled" + deviceRow.index
                    text: qsTr("Enabled")
                    enabled: deviceRow.backend.isConfigured
                    checked: deviceRow.backend.isActive
                    onToggled: { deviceRow.backend.isActive = checked; checked = Qt.binding(() => deviceRow.backend.isActive) }
                }
                Switch {
                    objectName: "deviceEnabledOffline" + deviceRow.index
                    text: qsTr("Enabled Offline")
                    enabled: deviceRow.backend.isConfigured
                    checked: deviceRow.backend.isActiveOffline
                    onToggled: { deviceRow.backend.isActiveOffline = checked; checked = Qt.binding(() => deviceRow.backend.isActiveOffline) }
                }
                Switch {
                    objectName: "deviceLogging" + deviceRow.index
                    text: qsTr("Logging")
                    enabled: deviceRow.backend.isConfigured
                    checked: deviceRow.backend.loggingActive
                    onToggled: { deviceRow.backend.loggingActive = checked; checked = Qt.binding(() => deviceRow.backend.loggingActive) }
                }
                Button {
                    objectName: "deviceEdit" + deviceRow.index
                    text: qsTr("Edit\u2026")
                    onClicked: devicesPage.edit(deviceRow.backend)
                }
                Button {
                    objectName: "deviceImport" + deviceRow.index
                    text: qsTr("Import\u2026")
                    onClicked: { devicesPage.device = deviceRow.backend; importDialog.open() }
                }
                Button {
                    objectName: "deviceExport" + deviceRow.index
                    text: qsTr("Export\u2026")
                    enabled: deviceRow.backend.isConfigured
                    onClicked: { devicesPage.device = deviceRow.backend; exportDialog.open() }
                }
                Button {
                    objectName: "deviceDelete" + deviceRow.index
                    text: qsTr("Delete")
                    enabled: deviceRow.backend.isConfigured
                    onClicked: deviceRow.backend.deleteConfig()
                }
            }

            Repeater {
                model: deviceRow.open ? deviceRow.backend.deviceControlVarBackends : null
                delegate: RowLayout {
                    id: varRow
                    required property var qtObject
                    required property int index
                    readonly property var variable: qtObject
                    objectName: "deviceVarRow" + deviceRow.index + "_" + index
                    visible: variable.isConfigured
                    x: 40
                    width: deviceRow.width - 40
                    spacing: 12
                    Label { Layout.preferredWidth: 200; text: varRow.variable.numberedVarName; elide: Text.ElideRight }
                    Label { Layout.preferredWidth: 70; text: varRow.variable.varTypeString }
                    Label { Layout.preferredWidth: 120; text: varRow.variable.varValueString; elide: Text.ElideRight }
                    Label { Layout.preferredWidth: 120; text: varRow.variable.varTargetValueString; elide: Text.ElideRight }
                    Label { Layout.preferredWidth: 110; text: varRow.variable.varStatusString }
                    Label { Layout.preferredWidth: 80; text: varRow.variable.isChanging ? qsTr("changing") : "" }
                    Switch {
                        objectName: "deviceVarSwitch" + deviceRow.index + "_" + varRow.index
                        visible: varRow.variable.isBool
                        checked: varRow.variable.boolCurrent
                        onToggled: { varRow.variable.setBoolValue(checked); checked = Qt.binding(() => varRow.variable.boolCurrent) }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    PermissionsBlockingArea {
        objectName: "devicesBlocking"
        anchors.fill: parent
        permission: 1
        unitManager: devicesPage.unit
    }

    FileDialog {
        id: importDialog
        objectName: "deviceImportDialog"
        title: qsTr("Import Device")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Device files (*.cfg)")]
        onAccepted: devicesPage.showError(devicesPage.device.importConfig(selectedFile))
    }
    FileDialog {
        id: exportDialog
        objectName: "deviceExportDialog"
        title: qsTr("Export Device")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "cfg"
        nameFilters: [qsTr("Device files (*.cfg)")]
        onAccepted: devicesPage.showError(devicesPage.device.exportConfig(selectedFile))
    }
    Dialog {
        id: errorDialog
        property alias text: errorLabel.text
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok
        Label { id: errorLabel }
    }

    // First step for an unconfigured device: the transport.
    Dialog {
        id: deviceModeDialog
        objectName: "deviceModeDialog"
        title: qsTr("Device Mode")
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Cancel
        ColumnLayout {
            Label { text: qsTr("Not Configured") }
            Button {
                objectName: "deviceModeHttp"
                text: qsTr("HTTP/REST")
                onClicked: { devicesPage.editor.deviceMode = 1; deviceModeDialog.close(); deviceDialog.open() }
            }
            Button {
                objectName: "deviceModeTcp"
                text: qsTr("TCP")
                onClicked: { devicesPage.editor.deviceMode = 2; deviceModeDialog.close(); deviceDialog.open() }
            }
        }
    }

    DeviceDialog {
        id: deviceDialog
        editor: devicesPage.editor
        device: devicesPage.device
        onEditVariable: (variable) => { varDialog.variable = variable; varDialog.open() }
        onCopyVariable: (description) => copyPopup.openSelection(description)
    }
    VariableDialog {
        id: varDialog
        editor: devicesPage.editor
        deviceMode: devicesPage.editor.deviceMode
    }
    GridSelectionTabsPopup {
        id: copyPopup
        objectName: "deviceVarCopyPopup"
    }
}
