import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ThemeColours 1.0
import "StrovelHelpers.js" as Helpers
import "Pages/Unit"

Page {
    id: root

    readonly property bool mainUnitConnected: strovel.unitList.hasMainUnit && strovel.unitList.mainUnit.connectedToUnit

    background: Rectangle {
        color: Theme.mainThemeColour
    }

    header: TabBar {
        id: tabBar

        TabButton {
            text: qsTr("Unit")
        }
        TabButton {
            text: qsTr("Inputs")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "ioGridTab"
            text: qsTr("I/O")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "zonesTab"
            text: qsTr("Zones")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "playbackTab"
            text: qsTr("Playback")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "controllersTab"
            text: qsTr("Controllers")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "clockTab"
            text: qsTr("Clock")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "devicesTab"
            text: qsTr("Devices")
            enabled: root.mainUnitConnected
        }
        TabButton {
            objectName: "presetsTab"
            text: qsTr("Presets")
            enabled: root.mainUnitConnected
        }
        TabButton {
            id: eventsTab
            objectName: "eventsTab"
            text: qsTr("Events")
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabBar.currentIndex

        UnitForm {
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Inputs/InputsForm.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/IO/IOGridPage.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Zones/ZonesForm.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Playback/PlaybackPage.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Controllers/ControllersPage.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Clock/ClockPage.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Devices/DevicesPage.qml")
        }
        UnitPageLoader {
            page: Qt.resolvedUrl("Pages/Scenes/ScenesPage.qml")
        }
        EventsPage {
            id: eventsPage
        }
    }

    // A page of the main unit, made for that unit while there is one: its pages never
    // see another unit or none.
    component UnitPageLoader: Loader {
        required property url page
        readonly property var unit: strovel.unitList.mainUnit
        property var shownUnit: null
        function reload() {
            if (!strovel.unitList.hasMainUnit) {
                shownUnit = null
                source = ""
            } else if (unit !== shownUnit || status !== Loader.Ready) {
                shownUnit = unit
                setSource(page, { "unit": unit })
            }
        }
        onUnitChanged: reload()
        Component.onCompleted: reload()
    }

    footer: ToolBar {
        Material.background: Theme.formBackgroundColour
        Material.foreground: "white"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 12

            Label {
                text: strovel.version
            }
            BusyIndicator {
                Layout.preferredHeight: 32
                Layout.preferredWidth: 32
                running: strovel.isBusy
                visible: running
            }
            Label {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: Helpers.connectionStatusText(strovel.unitList.connectingToUnit, strovel.unitList.connectingToUnitName,
                                                   strovel.unitList.connectionCompletionPercent,
                                                   strovel.unitList.connectedProjectUnitNames)
            }
            ToolButton {
                objectName: "errorIndicator"
                visible: strovel.errorActive
                text: qsTr("Error")
                Material.foreground: Theme.ledColours.red
                onClicked: strovel.jumpToErrorOrNotification()
            }
            ToolButton {
                objectName: "notificationIndicator"
                visible: strovel.notificationActive
                text: qsTr("Notification")
                Material.foreground: Theme.ledColours.yellow
                onClicked: strovel.jumpToErrorOrNotification()
            }
            ToolButton {
                id: aboutButton
                objectName: "aboutButton"
                text: qsTr("About")
                onClicked: strovel.showMainDialog("ZMX Strovel " + strovel.version, false)
            }
        }
    }

    Dialog {
        id: messageDialog
        focus: true

        property string message: ""

        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 720)
        modal: true
        title: qsTr("ZMX Strovel")
        standardButtons: Dialog.Ok

        Label {
            width: parent.width
            text: messageDialog.message
            wrapMode: Text.Wrap
        }
    }

    // Asks for the password of a unit the program connects to on its own.
    Dialog {
        id: loginDialog
        objectName: "loginDialog"
        focus: true

        property string unitName: ""

        function login() {
            strovel.unitList.connectToUnit(unitName, Helpers.trimmed(loginUser.text), loginPassword.text)
            loginPassword.clear()
            close()
        }

        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 560)
        modal: true
        title: qsTr("Log in to ") + unitName
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: login()
        onOpened: loginUser.text.length > 0 ? loginPassword.forceActiveFocus() : loginUser.forceActiveFocus()

        ColumnLayout {
            width: parent.width
            Label {
                text: qsTr("User name")
            }
            TextField {
                id: loginUser
                objectName: "loginUser"
                Layout.fillWidth: true
                KeyNavigation.tab: loginPassword
                onAccepted: loginPassword.forceActiveFocus()
            }
            Label {
                text: qsTr("Password")
            }
            TextField {
                id: loginPassword
                objectName: "loginPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                KeyNavigation.tab: loginUser
                KeyNavigation.backtab: loginUser
                onAccepted: {
                    loginDialog.login()
                }
            }

            // Stored logins for this unit, while the keyring is set up.
            ColumnLayout {
                id: loginKeyring
                objectName: "loginKeyring"

                readonly property var keyring: strovel.keyring
                // Re-read whenever the entries change.
                readonly property var users: !keyring.locked && keyring.entries
                                             ? keyring.availableUsers(loginDialog.unitName) : []

                Layout.fillWidth: true
                visible: keyring.active
                Label {
                    text: qsTr("Keyring")
                    font.bold: true
                }
                RowLayout {
                    visible: loginKeyring.keyring.locked
                    Label {
                        text: qsTr("Keyring Locked")
                    }
                    Button {
                        text: qsTr("Unlock Keyring")
                        onClicked: keyringDialogs.openUnlockKeyringPopup()
                    }
                }
                Label {
                    objectName: "loginKeyringText"
                    visible: !loginKeyring.keyring.locked
                    text: loginKeyring.users.length === 0 ? qsTr("No credentials stored for this unit")
                                                          : qsTr("Stored credentials for this unit - click to connect")
                }
                GridLayout {
                    visible: !loginKeyring.keyring.locked
                    columns: 4
                    Repeater {
                        objectName: "loginKeyringUsers"
                        model: loginKeyring.users
                        delegate: Button {
                            required property string modelData
                            text: modelData
                            onClicked: {
                                strovel.unitList.connectToUnitWithKeyring(loginDialog.unitName, modelData)
                                loginPassword.clear()
                                loginDialog.close()
                            }
                        }
                    }
                }
            }
        }
    }

    Keyring {
        id: keyringDialogs
        objectName: "keyringDialogs"
    }

    Connections {
        target: strovel

        function onShowUserLoginDialogSignal(unitName, userName) {
            loginDialog.unitName = unitName
            loginUser.text = userName
            loginPassword.clear()
            loginDialog.open()
        }

        function onShowMainDialogSignal(dialogMessage, jumpToUnitTab) {
            if (jumpToUnitTab)
                tabBar.currentIndex = 0
            messageDialog.message = dialogMessage
            messageDialog.open()
        }
        function onForceViewToLatestErrorOrNotification(isError, isUnit) {
            tabBar.setCurrentIndex(eventsTab.TabBar.index)
            eventsPage.showLatest(isError, isUnit)
        }
        function onJumpToUnitTabSignal() {
            tabBar.currentIndex = 0
        }
        function onForceCloseAllPopups() {
            messageDialog.close()
            loginDialog.close()
        }
    }

    // Blocks the page while the program is busy.
    Rectangle {
        anchors.fill: parent
        visible: strovel.isBusy
        color: Theme.blockingLayerColour

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }
}
