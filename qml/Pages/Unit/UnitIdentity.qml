// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// Who the connected unit is: identity, versions, network and hardware state.
Pane {
    id: unitIdentity

    required property UnitManager unit

    padding: 0
    background: null

    GroupBox {
        anchors.fill: parent
        title: qsTr("Connected unit")

        ColumnLayout {
            anchors.fill: parent

            Flickable {
                id: identityFlickable
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentHeight: identityColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: identityFlickable.contentHeight > identityFlickable.height ? ScrollBar.AlwaysOn
                                                                                       : ScrollBar.AsNeeded
                }

                ColumnLayout {
                    id: identityColumn
                    width: identityFlickable.width
                    spacing: Theme.minorSpacing

                    Repeater {
                        model: [
                            [qsTr("Unit name"), unitIdentity.unit.unitName],
                            [qsTr("Connected as"), unitIdentity.unit.connectedUnitNameOrAddress],
                            [qsTr("Unit type"), unitIdentity.unit.unitTypeString],
                            [qsTr("Status"), unitIdentity.unit.connectionStatusString],
                            [qsTr("User"), unitIdentity.unit.connectedUserName],
                            [qsTr("Firmware version"), unitIdentity.unit.identity.connectedUnitFirmwareVersion],
                            [qsTr("M4 version"), unitIdentity.unit.identity.connectedUnitM4Version],
                            [qsTr("DHCP"), unitIdentity.unit.identity.connectedUnitDHCPEnabled ? qsTr("On") : qsTr("Off")],
                            [qsTr("IP address (configured)"), unitIdentity.unit.identity.connectedUnitIPAddressConfigured],
                            [qsTr("IP address (actual)"), unitIdentity.unit.identity.connectedUnitIPAddressActual],
                            [qsTr("Subnet mask"), unitIdentity.unit.identity.connectedUnitSubnet],
                            [qsTr("Gateway"), unitIdentity.unit.identity.connectedUnitGateway],
                            [qsTr("MAC address"), unitIdentity.unit.identity.connectedUnitMACAddress],
                            [qsTr("Channels"), unitIdentity.unit.mirror.unitNumberOfInputs + qsTr(" inputs, ")
                                               + unitIdentity.unit.mirror.unitNumberOfMixes + qsTr(" mixes, ")
                                               + unitIdentity.unit.mirror.unitNumberOfMicPres + qsTr(" mic preamps")],
                            [qsTr("Hardware"), unitIdentity.unit.identity.dIPSwitchWarning.length > 0
                                               ? unitIdentity.unit.identity.dIPSwitchWarning : qsTr("OK")]
                        ]
                        delegate: RowLayout {
                            id: identityRow
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: Theme.majorSpacing
                            Label {
                                Layout.preferredWidth: 260
                                text: identityRow.modelData[0]
                                color: Theme.formBackgroundColour
                            }
                            Label {
                                Layout.fillWidth: true
                                text: identityRow.modelData[1]
                                elide: Text.ElideRight
                            }
                        }
                    }
                    IOPortPanel {
                        Layout.fillWidth: true
                        unit: unitIdentity.unit
                    }
                    UnitSettingsPanel {
                        Layout.fillWidth: true
                        // Clear of the scroll bar.
                        Layout.rightMargin: 12
                        unit: unitIdentity.unit
                    }
                }
            }
            // Once the unit's direct-output settings are mirrored.
            PageSlotLoader {
                Layout.fillWidth: true
                slot: unitIdentity.unit.mirror.unitPage.directOuts
                document: Qt.resolvedUrl("DirectOutputsForm.qml")
                modelProperty: "form"
            }
            ConfigArchivePanel {
                Layout.fillWidth: true
                unit: unitIdentity.unit
            }
            RowLayout {
                spacing: Theme.majorSpacing
                Button {
                    objectName: "usersButton"
                    text: qsTr("Users…")
                    focusPolicy: Qt.NoFocus
                    onClicked: usersPopup.open()
                }
                Button {
                    objectName: "disconnectButton"
                    text: qsTr("Disconnect")
                    focusPolicy: Qt.NoFocus
                    enabled: !Strovel.isBusy
                    onClicked: Strovel.unitList.disconnectFromUnits()
                }
            }
        }
    }

    // The unit's users over the whole window.
    PanelPopup {
        id: usersPopup
        objectName: "usersPopup"
        title: qsTr("Users of %1").arg(unitIdentity.unit.unitName)
        // The page is made from the start of opening to the start of closing.
        property bool showing: false
        onAboutToShow: showing = true
        onAboutToHide: showing = false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent.width * 0.96
        height: parent.height * 0.96
        padding: 0
        contentItem: Loader {
            active: usersPopup.showing
            sourceComponent: PageSlotLoader {
                slot: unitIdentity.unit.login.users
                document: Qt.resolvedUrl("../Users/UsersPage.qml")
                properties: ({ "unit": unitIdentity.unit })
            }
        }
    }

    Connections {
        target: unitIdentity.unit.mirror
        // The unit's objects are going.
        function onClosePopups() {
            usersPopup.close()
        }
    }
}
