// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's remote controllers: a type, its slots with their controllers' states, and
// the picked slot's controller (assignment, name, network settings, brightness, identify);
// the inhibit switch of an offline unit and the front panel of a 32- or 16-channel unit.
Pane {
    id: controllersPage
    objectName: "controllersPage"

    required property UnitManager unit
    // The controllers page's model (cControllersPage).
    required property ControllersPageModel model
    readonly property var hub: model.hub

    padding: Theme.panelGap
    background: null

    Loader {
        anchors.fill: parent
        sourceComponent: controllersContent
    }

    Component {
        id: controllersContent

        Item {
            id: content

            readonly property var hub: controllersPage.hub
            readonly property var manager: hub.selectedUnitManager
            readonly property var typeNames: [qsTr("KP6"), qsTr("KP8"), qsTr("KP1"), qsTr("KP4"), qsTr("GPIO Box")]
            readonly property var stateNames: [qsTr("Not Connected"), qsTr("Connecting"), qsTr("Updating"),
                                               qsTr("Connected")]
            readonly property var slotList: hub.ipcStatusManagerLists.get(hub.ipcSelectedType).managers
            readonly property int frontPanelKeys: controllersPage.unit.numberOfFrontPanelSwitchesAndLEDs()
            // The simulators' windows open now.
            property var simulatorWindows: []

            // Opens the simulator of a slot's controller, the unit's GPIO or the front panel in
            // a window of its own; the same simulator again raises its window.
            function openSimulator(slot: int, type: int) {
                const popouts = controllersPage.model.ipcPopoutManager
                if (!popouts)
                    return
                const sim = popouts.addIPSimulator(slot, type)
                if (!sim)
                    return
                const open = simulatorWindows.filter(w => w && !w.released)
                for (const w of open) {
                    if (w.backend === sim) {
                        w.raise()
                        w.requestActivate()
                        simulatorWindows = open
                        return
                    }
                }
                const made = (type === StrovelControllers.FRONT_PANEL_TYPE ? frontPanelWindow : simulatorWindow)
                             .createObject(content, { "backend": sim })
                simulatorWindows = open.concat([made])
            }

            RowLayout {
                anchors.fill: parent
                spacing: Theme.panelGap

                ColumnLayout {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 300

                    RowLayout {
                        Repeater {
                            model: 5
                            Button {
                                required property int index
                                objectName: "controllerType" + index
                                text: content.typeNames[index]
                                highlighted: content.hub.ipcSelectedType === index
                                onClicked: content.hub.ipcManagerSelectionChanged(index, 0)
                            }
                        }
                    }
                    ListView {
                        id: slotView
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: content.slotList
                        delegate: ItemDelegate {
                            id: slotRow
                            required property int index
                            required property var qtObject
                            objectName: "controllerSlot" + index
                            width: slotView.width
                            highlighted: content.hub.ipcSelectedIndex === index
                            onClicked: content.hub.ipcManagerSelectionChanged(content.hub.ipcSelectedType, index)
                            contentItem: RowLayout {
                                Label {
                                    text: (slotRow.index + 1) + "  " + (slotRow.qtObject.unitAssigned
                                                                       ? slotRow.qtObject.unitName
                                                                       : qsTr("Unassigned"))
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                }
                                Label {
                                    objectName: "controllerSlotState" + slotRow.index
                                    text: content.stateNames[slotRow.qtObject.unitState] || ""
                                    color: slotRow.qtObject.unitError ? "red" : slotRow.palette.text
                                }
                            }
                        }
                    }
                    Button {
                        objectName: "unitGPIOSimulate"
                        text: qsTr("Simulate Unit GPIO")
                        onClicked: content.openSimulator(0, StrovelControllers.INTERNAL_GPIO_TYPE)
                    }
                    Switch {
                        objectName: "controllersInhibited"
                        visible: controllersPage.unit.isConnectedOffline
                        text: qsTr("Inhibit all controller connections")
                        checked: content.hub.connectionsInhibited
                        onToggled: content.hub.connectionsInhibited = checked
                    }
                }

                ScrollView {
                    id: slotScroll
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Room for the scroll bars beside and below: the content's edges scroll clear of them.
                    contentWidth: slotColumn.implicitWidth + ScrollBar.vertical.width
                    contentHeight: slotColumn.implicitHeight + ScrollBar.horizontal.height

                    ColumnLayout {
                        id: slotColumn
                        width: parent.width - slotScroll.ScrollBar.vertical.width
                        spacing: 8

                        Label {
                            text: qsTr("Slot %1").arg(content.hub.ipcSelectedIndex + 1)
                            font.bold: true
                        }
                        RowLayout {
                            Button {
                                objectName: "controllerAssign"
                                text: qsTr("Assign…")
                                onClicked: devicePopup.openSelection(content.hub.createIpcAvailableDevicesGrid())
                            }
                            TextField {
                                id: addressField
                                objectName: "controllerAddressField"
                                placeholderText: qsTr("IP address")
                            }
                            Button {
                                objectName: "controllerAssignByAddress"
                                text: qsTr("Connect by IP Address…")
                                enabled: Strovel.texts.isIPAddressValid(addressField.text)
                                onClicked: content.hub.setDevice(addressField.text)
                            }
                            Button {
                                objectName: "controllerUnassign"
                                text: qsTr("Unassign")
                                onClicked: content.hub.setDevice("<unassigned>")
                            }
                            Button {
                                objectName: "controllerSimulate"
                                text: qsTr("Simulate…")
                                enabled: content.hub.ipcSelectedIndex >= 0
                                onClicked: content.openSimulator(content.hub.ipcSelectedIndex,
                                                                 content.hub.ipcSelectedType)
                            }
                        }
                        RowLayout {
                            Label {
                                text: qsTr("Name: %1").arg(content.manager.assignedUnitName)
                            }
                            TextField {
                                id: nameField
                                objectName: "controllerNameField"
                                placeholderText: qsTr("New name")
                                maximumLength: 16
                            }
                            Button {
                                objectName: "controllerRename"
                                text: qsTr("Rename…")
                                enabled: Strovel.texts.isIPControllerNameValid(nameField.text)
                                         && !content.hub.isIPControllerNameCurrentlyInUse(nameField.text)
                                onClicked: content.manager.updateUnitName(nameField.text)
                            }
                        }
                        GridLayout {
                            columns: 2
                            CheckBox {
                                id: dhcp
                                objectName: "controllerDHCP"
                                text: qsTr("DHCP")
                                checked: content.manager.assignedUnitDHCPEnabled
                                Layout.columnSpan: 2
                            }
                            Label { text: qsTr("IP address") }
                            TextField {
                                id: ipAddress
                                objectName: "controllerIPAddress"
                                text: content.manager.assignedUnitIPAddress
                                enabled: !dhcp.checked
                            }
                            Label { text: qsTr("Subnet mask") }
                            TextField {
                                id: subnet
                                objectName: "controllerSubnet"
                                text: content.manager.assignedUnitSubnet
                                enabled: !dhcp.checked
                            }
                            Label { text: qsTr("Gateway") }
                            TextField {
                                id: gateway
                                objectName: "controllerGateway"
                                text: content.manager.assignedUnitGateway
                                enabled: !dhcp.checked
                            }
                            CheckBox {
                                id: http
                                objectName: "controllerHTTP"
                                text: qsTr("HTTP")
                                checked: content.manager.assignedUnitHTTPEnabled
                            }
                            Button {
                                objectName: "controllerNetworkApply"
                                text: qsTr("Apply")
                                enabled: dhcp.checked || (Strovel.texts.isIPAddressValid(ipAddress.text)
                                                          && Strovel.texts.isIPAddressValid(subnet.text)
                                                          && Strovel.texts.isIPAddressValid(gateway.text))
                                onClicked: content.manager.updateUnitConfig(dhcp.checked, ipAddress.text, subnet.text,
                                                                            gateway.text, http.checked)
                            }
                        }
                        RowLayout {
                            visible: content.manager.brightnessDriver !== null
                            Label { text: qsTr("Brightness") }
                            Slider {
                                objectName: "controllerBrightness"
                                from: 0
                                to: 10
                                stepSize: 1
                                value: content.manager.brightnessDriver ? content.manager.brightnessDriver.networkValue : 0
                                onMoved: content.manager.brightnessDriver.set(value)
                            }
                            CheckBox {
                                objectName: "controllerAutoDim"
                                text: qsTr("Auto dim")
                                checked: content.manager.assignedUnitAutoDim
                                onToggled: content.manager.assignedUnitAutoDim = checked
                            }
                            CheckBox {
                                objectName: "controllerDisableBrightnessButton"
                                visible: content.hub.ipcSelectedType < 2
                                text: qsTr("Disable brightness button")
                                checked: content.manager.assignedUnitDisableBrightnessButton
                                onToggled: content.manager.assignedUnitDisableBrightnessButton = checked
                            }
                        }
                        CheckBox {
                            objectName: "controllerIdentify"
                            visible: content.hub.ipcSelectedType < 4
                            text: qsTr("Identify")
                            checked: content.manager.identifyingUnit
                            onToggled: content.manager.identifyingUnit = checked
                        }

                        GroupBox {
                            visible: content.frontPanelKeys > 0
                            title: qsTr("Front Panel")
                            GridLayout {
                                columns: 2
                                Label { text: qsTr("Screen") }
                                HandleSlider { objectName: "frontPanelScreenBrightness"; param: content.hub.frontPanelScreenBrightness }
                                Label { text: qsTr("LEDs") }
                                HandleSlider { objectName: "frontPanelLEDBrightness"; param: content.hub.frontPanelLEDBrightness }
                                Label { text: qsTr("Keys") }
                                HandleSlider { objectName: "frontPanelKeyBrightness"; param: content.hub.frontPanelKeyBrightness }
                                Label { text: qsTr("Dimmed screen") }
                                HandleSlider { objectName: "frontPanelDimmedScreenBrightness"; param: content.hub.frontPanelDimmedScreenBrightness }
                                Label { text: qsTr("Dimmed LEDs") }
                                HandleSlider { objectName: "frontPanelDimmedLEDBrightness"; param: content.hub.frontPanelDimmedLEDBrightness }
                                Label { text: qsTr("Dimmed keys") }
                                HandleSlider { objectName: "frontPanelDimmedKeyBrightness"; param: content.hub.frontPanelDimmedKeyBrightness }
                                Label { text: qsTr("Auto dim") }
                                HandleToggle { objectName: "frontPanelAutoDim"; param: content.hub.frontPanelAutoDim }
                                Button {
                                    objectName: "frontPanelSimulate"
                                    text: qsTr("Front Panel")
                                    onClicked: content.openSimulator(0, StrovelControllers.FRONT_PANEL_TYPE)
                                    Layout.columnSpan: 2
                                }
                            }
                        }
                    }
                }
            }

            Dialog {
                id: reassignDialog
                objectName: "controllerReassignDialog"
                anchors.centerIn: parent
                modal: true
                standardButtons: Dialog.Ok | Dialog.Cancel
                onAccepted: content.hub.reassignIPControllerAccepted(true)
                onRejected: content.hub.reassignIPControllerAccepted(false)
                Label {
                    text: "This IP Controller has already been assigned.\nClick ok to reassign it."
                }
            }
            Connections {
                target: content.hub
                function onIpcAlreadyConnected() { reassignDialog.open() }
                function onUpdateIPCUnitListSignal() {
                    if (devicePopup.opened)
                        devicePopup.updateSelection(content.hub.createIpcAvailableDevicesGrid())
                }
            }

            Component {
                id: simulatorWindow
                ControllerSimulatorWindow {}
            }
            Component {
                id: frontPanelWindow
                FrontPanelWindow {}
            }

            GridSelectionTabsPopup {
                id: devicePopup
                objectName: "controllerDevicePopup"
            }

            // Editing needs permission 1.
            PermissionsBlockingArea {
                objectName: "controllersBlocking"
                anchors.fill: parent
                permission: 1
                unitManager: controllersPage.unit
            }
        }
    }
}
