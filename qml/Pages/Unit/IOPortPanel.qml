// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*) or object
// lists (QList<QObject*>), which the module's type information cannot describe; the hub's byte
// words are typed UBYTE, a typedef it cannot name; Qt 6.4's type information gives QStringList no
// array methods; its Loaders' components (or its views' headers and highlights, or createObject())
// read the document's ids: Qt 6.4 makes a bound component (pragma ComponentBehavior: Bound) only as
// a view's delegate, so they read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's option-card slot: the card, its bridging switch, the remote expanders on
// the slot's card and on the unit's own expander port, and the multichannel digital
// card's settings and links. Device rows are rebuilt on every status change.
GroupBox {
    id: ioPortPanel
    objectName: "ioPortPanel"
    title: qsTr("I/O Port")

    required property UnitManager unit
    readonly property UnitPage unitPage: unit.mirror.unitPage

    component DeviceRow: Frame {
        id: deviceRow
        required property var device
        Layout.fillWidth: true
        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.minorSpacing
            Label {
                objectName: "product"
                font.bold: true
                text: deviceRow.device.deviceType.length > 0
                      ? deviceRow.device.productType + " (" + deviceRow.device.deviceType + ")"
                      : deviceRow.device.productType
            }
            Label {
                objectName: "ioCards"
                visible: deviceRow.device.ioCardDescriptions.length > 0
                text: qsTr("I/O cards: ") + deviceRow.device.ioCardDescriptions.join(", ")
            }
            Label {
                objectName: "updateState"
                visible: deviceRow.device.updateState.length > 0
                text: deviceRow.device.updateState
            }
            Label {
                objectName: "syncLock"
                visible: deviceRow.device.showAudioSyncLocked
                text: deviceRow.device.audioSyncLocked ? qsTr("Sync: Locked") : qsTr("Sync: Not Locked")
                color: deviceRow.device.audioSyncLocked ? palette.windowText : "red"
            }
            Label {
                objectName: "powerSupplies"
                visible: deviceRow.device.showPSUStatus
                text: qsTr("PSU 1: ") + (deviceRow.device.psu1Good ? qsTr("Good") : qsTr("Fault"))
                      + (deviceRow.device.psu2Present
                         ? qsTr(", PSU 2: ") + (deviceRow.device.psu2Good ? qsTr("Good") : qsTr("Fault")) : "")
            }
            Label {
                objectName: "thruMode"
                visible: deviceRow.device.thruMode.trim().length > 0
                text: deviceRow.device.thruMode
            }
            Repeater {
                model: deviceRow.device.additionalStatusStrings
                delegate: Label {
                    required property string modelData
                    text: modelData
                }
            }
        }
    }

    component ExpanderList: ColumnLayout {
        id: expanderList
        required property TerrixStatusBackend backend
        required property string title
        required property string rowPrefix
        Layout.fillWidth: true
        RowLayout {
            Label {
                text: expanderList.title
                font.bold: true
            }
            Rectangle {
                objectName: expanderList.rowPrefix + "StatusGood"
                width: 12
                height: 12
                radius: 6
                color: expanderList.backend.connectionsStatusGood ? "green" : "red"
            }
            Label {
                visible: !expanderList.backend.hasConnections
                text: qsTr("No expanders connected")
            }
        }
        Repeater {
            model: expanderList.backend.deviceBackends
            delegate: DeviceRow {
                required property var modelData
                required property int index
                objectName: expanderList.rowPrefix + index
                device: modelData
            }
        }
    }

    // The card in the slot: what it is, its bridging switch, the expanders on it and the
    // multichannel digital card's settings; the expanders and the digital card's settings
    // once the card's discovery has made them.
    component OptionCard: ColumnLayout {
        id: card
        required property PortBBackend portB
        readonly property MADIBackend madi: portB.madiBackend
        spacing: Theme.minorSpacing

        RowLayout {
            spacing: Theme.majorSpacing
            Label {
                Layout.preferredWidth: 260
                text: qsTr("Option card")
                color: Theme.formBackgroundColour
            }
            Label {
                objectName: "optionCardText"
                text: card.portB.optionCardText
            }
        }
        RowLayout {
            spacing: Theme.majorSpacing
            visible: card.portB.optionCardVersion.length > 0
            Label {
                Layout.preferredWidth: 260
                text: qsTr("Card version")
                color: Theme.formBackgroundColour
            }
            Label {
                objectName: "optionCardVersion"
                text: card.portB.optionCardVersion
            }
        }
        Switch {
            objectName: "optionCardBridging"
            text: qsTr("Network bridging")
            focusPolicy: Qt.NoFocus
            checkable: false
            visible: card.portB.danteCardPresent || card.portB.waves3CardPresent
            checked: card.portB.bridgingActive
            onClicked: card.portB.bridgingActive = !card.portB.bridgingActive
        }
        Loader {
            Layout.fillWidth: true
            active: card.portB.hasTerrixStatus
            sourceComponent: ExpanderList {
                backend: card.portB.terrixStatusBackend
                title: qsTr("Expanders on the I/O port")
                rowPrefix: "expanderDevice"
            }
        }
        Loader {
            Layout.fillWidth: true
            active: card.portB.hasMADI
            sourceComponent: ColumnLayout {
                objectName: "madiSettings"
                RowLayout {
                    Label {
                        text: qsTr("Receive mode")
                    }
                    ComboBox {
                        objectName: "madiRxMode"
                        model: [qsTr("48 kHz"), qsTr("96 kHz"), qsTr("96 kHz S/MUX")]
                        currentIndex: card.madi.rxMode.value
                        onActivated: index => card.madi.rxMode.value = index
                    }
                    Label {
                        text: qsTr("Sync source")
                    }
                    ComboBox {
                        objectName: "madiSyncSource"
                        model: [qsTr("Link 1"), qsTr("Link 2"), qsTr("Word clock")]
                        currentIndex: card.madi.syncSourceLinkNumber.value
                        onActivated: index => card.madi.syncSourceLinkNumber.value = index
                    }
                    Switch {
                        objectName: "madiWordClockOut"
                        text: qsTr("Word clock out")
                        checkable: false
                        checked: card.madi.wordClockOut.value
                        onClicked: card.madi.wordClockOut.value = !card.madi.wordClockOut.value
                    }
                    Switch {
                        objectName: "madiRedundant"
                        text: qsTr("Redundant links")
                        checkable: false
                        checked: card.madi.redundant.value
                        onClicked: card.madi.redundant.value = !card.madi.redundant.value
                    }
                }
                Repeater {
                    model: card.madi.madiLinkBackends
                    delegate: Label {
                        required property var qtObject
                        required property int index
                        objectName: "madiLink" + index
                        text: qsTr("Link %1: %2 channels").arg(qtObject.linkNumber + 1).arg(qtObject.channelCount.value)
                              + (qtObject.signalStatus.value ? qsTr(", signal") : qsTr(", no signal"))
                              + (qtObject.streamLockStatus.value ? qsTr(", locked") : qsTr(", not locked"))
                              + (qtObject.streamOKStatus.value ? qsTr(", stream OK") : "")
                              + (qtObject.symbolErrorStatus.value ? qsTr(", symbol errors") : "")
                              + (qtObject.parityErrorStatus.value ? qsTr(", parity errors") : "")
                    }
                }
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: Theme.minorSpacing

        // The slot, once the unit's slot is mirrored.
        Loader {
            Layout.fillWidth: true
            active: ioPortPanel.unitPage.portB.present
            sourceComponent: OptionCard {
                portB: ioPortPanel.unitPage.portB.model
            }
        }
        // The unit's own expander port, on a unit that has one.
        Loader {
            Layout.fillWidth: true
            active: ioPortPanel.unitPage.orvix.present
            sourceComponent: ExpanderList {
                backend: ioPortPanel.unitPage.orvix.model
                title: qsTr("Expanders on the unit's expander port")
                rowPrefix: "unitExpanderDevice"
            }
        }
    }
}
