import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents
import "StrovelHelpers.js" as Helpers

Pane {
    id: unitConnect

    padding: 0
    background: null

    function connect() {
        const unitName = Helpers.trimmed(addressField.text)
        if (unitName.length === 0)
            return
        strovel.connectToUnit(unitName, Helpers.trimmed(userField.text), passwordField.text)
    }

    Component.onCompleted: addressField.forceActiveFocus()

    RowLayout {
        anchors.fill: parent
        spacing: Theme.panelGap

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 3
            spacing: Theme.panelGap

            GroupBox {
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: qsTr("Units found on the network")

                ListView {
                    id: foundUnitsView
                    anchors.fill: parent
                    clip: true
                    model: strovel.availableUnitsExcludingRecent
                    delegate: ItemDelegate {
                        required property string unitName
                        required property string unitNameAndVersion
                        width: foundUnitsView.width
                        text: unitNameAndVersion
                        onClicked: addressField.text = unitName
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: foundUnitsView.count === 0
                        text: qsTr("No units found")
                        color: Theme.formBackgroundColour
                    }
                }
            }

            GroupBox {
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: qsTr("Recent units")

                ColumnLayout {
                    anchors.fill: parent

                    ListView {
                        id: recentUnitsView
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: strovel.availableRecentUnits
                        delegate: ItemDelegate {
                            required property string unitName
                            required property string unitNameAndVersion
                            width: recentUnitsView.width
                            text: unitNameAndVersion
                            onClicked: addressField.text = unitName
                        }
                        footer: Column {
                            width: recentUnitsView.width
                            Repeater {
                                model: strovel.unavailableRecentUnits
                                delegate: RowLayout {
                                    id: unavailableRow
                                    required property string modelData
                                    width: recentUnitsView.width
                                    Label {
                                        Layout.fillWidth: true
                                        leftPadding: 16
                                        text: unavailableRow.modelData
                                        color: Theme.formBackgroundColour
                                        elide: Text.ElideRight
                                    }
                                    ToolButton {
                                        text: qsTr("Remove")
                                        focusPolicy: Qt.NoFocus
                                        onClicked: strovel.removeUnitFromRecent(unavailableRow.modelData)
                                    }
                                }
                            }
                        }
                    }
                    Button {
                        Layout.alignment: Qt.AlignRight
                        text: qsTr("Clear")
                        focusPolicy: Qt.NoFocus
                        enabled: strovel.lastConnectedUnits.length > 0 || strovel.recentProjects.count > 0
                        onClicked: strovel.clearRecentLists()
                    }
                }
            }
        }

        GroupBox {
            Layout.fillHeight: true
            Layout.preferredWidth: 2
            Layout.fillWidth: true
            title: qsTr("Connect to a unit")

            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.minorSpacing

                Label {
                    text: qsTr("Unit name or IP address")
                }
                TextField {
                    id: addressField
                    objectName: "addressField"
                    Layout.fillWidth: true
                    focus: true
                    selectByMouse: true
                    KeyNavigation.tab: userField
                    onAccepted: userField.forceActiveFocus()
                }
                Label {
                    text: qsTr("User name")
                }
                TextField {
                    id: userField
                    objectName: "userField"
                    Layout.fillWidth: true
                    selectByMouse: true
                    text: strovel.getLastConnectionUserName()
                    onActiveFocusChanged: if (activeFocus) selectAll()
                    KeyNavigation.tab: passwordField
                    KeyNavigation.backtab: addressField
                    onAccepted: passwordField.forceActiveFocus()
                }
                Label {
                    text: qsTr("Password")
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        echoMode: showPassword.checked ? TextInput.Normal : TextInput.Password
                        KeyNavigation.tab: addressField
                        KeyNavigation.backtab: userField
                        onAccepted: connectButton.clicked()
                    }
                    VoskerToggleButton {
                        id: showPassword
                        text: qsTr("Show")
                        focusPolicy: Qt.NoFocus
                    }
                }
                Button {
                    id: connectButton
                    objectName: "connectButton"
                    Layout.fillWidth: true
                    text: qsTr("Connect")
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    enabled: !strovel.isBusy && Helpers.trimmed(addressField.text).length > 0
                    onClicked: unitConnect.connect()
                }

                Item {
                    Layout.fillHeight: true
                }

                Label {
                    text: qsTr("Run a unit offline")
                }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        Layout.fillWidth: true
                        text: "ZMX-64"
                        focusPolicy: Qt.NoFocus
                        enabled: typeof strovel.runOfflineVosker === "function"
                        onClicked: strovel.runOfflineVosker()
                    }
                    Button {
                        Layout.fillWidth: true
                        text: "ZMX-32"
                        focusPolicy: Qt.NoFocus
                        enabled: typeof strovel.runOfflineBrindel === "function"
                        onClicked: strovel.runOfflineBrindel()
                    }
                    Button {
                        Layout.fillWidth: true
                        text: "ZMX-16"
                        focusPolicy: Qt.NoFocus
                        enabled: typeof strovel.runOfflineQuendle === "function"
                        onClicked: strovel.runOfflineQuendle()
                    }
                }
                Button {
                    Layout.fillWidth: true
                    text: qsTr("Manage Keyring")
                    focusPolicy: Qt.NoFocus
                    enabled: strovel.keyring !== null
                }
            }
        }
    }
}
