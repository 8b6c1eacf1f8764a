// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// What a user changes on the connected unit: its name, colour, description and login
// user, a restart, the audio clock, the delay display settings, the zone layout and the
// outputs whose polarity is inverted. The unit's drivers come and go with its objects:
// a control without its driver shows the default and is disabled.
ColumnLayout {
    id: settings

    required property UnitManager unit
    readonly property UnitPage page: unit.mirror.unitPage

    spacing: Theme.minorSpacing

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("Identity")

        GridLayout {
            anchors.fill: parent
            columns: 3
            columnSpacing: Theme.majorSpacing

            Label { text: qsTr("Unit name") }
            TextField {
                id: nameField
                objectName: "unitNameField"
                Layout.fillWidth: true
                text: settings.unit.unitName
                selectByMouse: true
            }
            Button {
                objectName: "unitRenameButton"
                text: qsTr("Rename")
                focusPolicy: Qt.NoFocus
                enabled: nameField.text.trim() !== settings.unit.unitName
                         && settings.unit.canChangeUnitName(nameField.text)
                onClicked: settings.unit.changeUnitName(nameField.text)
            }

            Label { text: qsTr("Colour") }
            Flow {
                objectName: "unitColourPicker"
                Layout.fillWidth: true
                Layout.columnSpan: 2
                spacing: 4
                Repeater {
                    model: Strovel.projects.unitColours
                    delegate: Rectangle {
                        id: swatch
                        required property string modelData
                        required property int index
                        objectName: "unitColour" + index
                        width: 24
                        height: 24
                        color: modelData
                        border.width: Qt.colorEqual(settings.unit.project.unitColour, modelData) ? 3 : 1
                        border.color: Theme.formBackgroundColour
                        MouseArea {
                            anchors.fill: parent
                            onClicked: settings.unit.project.unitColour = swatch.modelData
                        }
                    }
                }
            }

            Label { text: qsTr("Description") }
            TextField {
                objectName: "unitDescriptionField"
                Layout.fillWidth: true
                Layout.columnSpan: 2
                text: settings.unit.project.unitDescription
                selectByMouse: true
                onEditingFinished: settings.unit.project.unitDescription = text
            }

            Label { text: qsTr("Login user") }
            TextField {
                objectName: "userNameField"
                Layout.fillWidth: true
                text: settings.unit.userName
                selectByMouse: true
                onEditingFinished: {
                    if (text !== settings.unit.userName && settings.unit.canChangeUserName(text))
                        settings.unit.changeUserName(text)
                }
            }
            Button {
                objectName: "unitRestartButton"
                text: qsTr("Restart unit")
                focusPolicy: Qt.NoFocus
                enabled: !settings.unit.isConnectedOffline && !Strovel.isBusy
                onClicked: settings.unit.requestUnitRestart()
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("Audio clock and delays")

        GridLayout {
            anchors.fill: parent
            columns: 4
            columnSpacing: Theme.majorSpacing

            Label { text: qsTr("Clock source") }
            ComboBox {
                objectName: "clockSourceSelector"
                readonly property QtIntegerSwitchDriver driver: settings.page.clockSourceSelectorDriver
                Layout.fillWidth: true
                enabled: driver !== null
                model: [qsTr("Internal"), qsTr("I/O port"), qsTr("Orvix")]
                currentIndex: Math.min(driver?.value ?? 0, count - 1)
                onActivated: (index) => { if (driver) driver.value = index }
            }
            Switch {
                objectName: "highJitterToggle"
                readonly property QtBooleanSwitchDriver driver: settings.page.highJitterDriver
                text: qsTr("High jitter mode")
                enabled: driver !== null
                checked: driver?.value ?? false
                onToggled: { if (driver) driver.value = checked }
            }
            Label {
                objectName: "audioSyncLockIndicator"
                readonly property bool locked: settings.page.audioSyncLockDriver?.value ?? false
                text: locked ? qsTr("Sync locked") : qsTr("Sync not locked")
                color: locked ? Theme.formBackgroundColour : "red"
            }

            Repeater {
                model: [
                    { "name": "delayUnitsInput", "label": qsTr("Input delays in") },
                    { "name": "delayUnitsZone", "label": qsTr("Zone delays in") },
                    { "name": "delayUnitsXOver", "label": qsTr("Crossover delays in") }
                ]
                delegate: RowLayout {
                    id: unitsRow
                    required property var modelData
                    required property int index
                    readonly property var driver: index === 0 ? settings.page.delaySettingsUnitInputDriver
                                                : index === 1 ? settings.page.delaySettingsUnitZoneDriver
                                                              : settings.page.delaySettingsUnitXOverDriver
                    Layout.columnSpan: 2
                    Label { text: unitsRow.modelData.label }
                    ComboBox {
                        objectName: unitsRow.modelData.name
                        Layout.fillWidth: true
                        enabled: unitsRow.driver !== null
                        opacity: Pending.opacity(unitsRow.driver?.pending ?? false)
                        model: [qsTr("Milliseconds"), qsTr("Metres"), qsTr("Feet"), qsTr("Samples")]
                        currentIndex: Math.min(unitsRow.driver?.value ?? 0, count - 1)
                        onActivated: (index) => { if (unitsRow.driver) unitsRow.driver.set(index) }
                    }
                }
            }

            Label { text: qsTr("Temperature") }
            Slider {
                objectName: "delayTemperature"
                readonly property var driver: settings.page.delaySettingsTemperatureDriver
                Layout.fillWidth: true
                Layout.columnSpan: 3
                enabled: driver !== null
                opacity: Pending.opacity(driver?.pending ?? false)
                from: 0
                to: 1
                value: driver?.value ?? 0
                onMoved: { if (driver) driver.value = value }
            }

            Label {
                objectName: "expanderModeIndicator"
                Layout.columnSpan: 4
                visible: settings.page.expanderModeDriver !== null
                text: (settings.page.expanderModeDriver?.value ?? false) ? qsTr("Echo-canceller card: expander mode")
                                                                        : qsTr("Echo-canceller card: echo-canceller mode")
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("Zone layout")

        ColumnLayout {
            anchors.fill: parent
            // Once the unit's zones are mirrored.
            PageSlotLoader {
                Layout.fillWidth: true
                slot: settings.unit.mirror.zones
                document: Qt.resolvedUrl("ZoneLayoutEditor.qml")
                properties: ({ "unit": settings.unit })
            }
            Button {
                objectName: "outputPolarityButton"
                text: qsTr("Output polarity…")
                focusPolicy: Qt.NoFocus
                onClicked: polarityPopup.openSelection(settings.page.createOutputPolaritySelection())
            }
        }
    }

    GridSelectionTabsPopup {
        id: polarityPopup
        objectName: "outputPolarityPopup"
    }

    Connections {
        target: settings.unit.mirror
        // The unit's objects are going.
        function onClosePopups() {
            polarityPopup.close()
        }
    }
}
