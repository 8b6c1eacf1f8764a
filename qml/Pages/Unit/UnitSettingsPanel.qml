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

            // The unit's objects by key: each control shows what the unit holds (its value on
            // the way dimmed until the unit answers), and a row's default while the unit's
            // objects are not there.
            Handle {
                id: clockSourceKey
                unit: settings.unit
                object: "clockSource"
                row: "source"
            }
            Handle {
                id: highJitterKey
                unit: settings.unit
                object: "clockSource"
                row: "highJitter"
            }
            Handle {
                id: syncLockKey
                unit: settings.unit
                object: "pllLocked"
                row: "locked"
            }

            Label { text: qsTr("Clock source") }
            HandleComboBox {
                objectName: "clockSourceSelector"
                Layout.fillWidth: true
                param: clockSourceKey.param as IntegerHandle
                enabled: param.valid
                model: [qsTr("Internal"), qsTr("I/O port"), qsTr("Orvix")]
            }
            HandleSwitch {
                objectName: "highJitterToggle"
                text: qsTr("High jitter mode")
                param: highJitterKey.param as SwitchHandle
                enabled: param.valid
            }
            Label {
                objectName: "audioSyncLockIndicator"
                readonly property bool locked: (syncLockKey.param as SwitchHandle).value
                text: locked ? qsTr("Sync locked") : qsTr("Sync not locked")
                color: locked ? Theme.formBackgroundColour : "red"
            }

            Repeater {
                model: [
                    { "name": "delayUnitsInput", "row": "inputUnits", "label": qsTr("Input delays in") },
                    { "name": "delayUnitsZone", "row": "zoneUnits", "label": qsTr("Zone delays in") },
                    { "name": "delayUnitsXOver", "row": "xoverUnits", "label": qsTr("Crossover delays in") }
                ]
                delegate: RowLayout {
                    id: unitsRow
                    required property var modelData
                    Layout.columnSpan: 2
                    Handle {
                        id: unitsKey
                        unit: settings.unit
                        object: "delaySettings"
                        row: unitsRow.modelData.row
                    }
                    Label { text: unitsRow.modelData.label }
                    HandleComboBox {
                        objectName: unitsRow.modelData.name
                        Layout.fillWidth: true
                        param: unitsKey.param as IntegerHandle
                        enabled: param.valid
                        model: [qsTr("Milliseconds"), qsTr("Metres"), qsTr("Feet"), qsTr("Samples")]
                    }
                }
            }

            Handle {
                id: temperatureKey
                unit: settings.unit
                object: "delaySettings"
                row: "temperature"
            }
            Label { text: qsTr("Temperature") }
            Slider {
                objectName: "delayTemperature"
                readonly property ContinuousHandle param: temperatureKey.param as ContinuousHandle
                Layout.fillWidth: true
                Layout.columnSpan: 3
                enabled: param.valid
                opacity: Pending.opacity(param.pending)
                from: 0
                to: 1
                value: param.fraction
                onMoved: param.setFraction(value)
            }

            Label {
                objectName: "expanderModeIndicator"
                Layout.columnSpan: 4
                // Only a unit with an expansion module has the echo-canceller controller.
                visible: settings.unit.mirror.hasExpansionModule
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
