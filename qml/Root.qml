// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZMXStrovel

Page {
    id: root

    readonly property bool mainUnitConnected: Strovel.unitList.hasMainUnit && Strovel.unitList.mainUnit.connectedToUnit

    background: Rectangle {
        color: Theme.mainThemeColour
    }

    // The page table's index of a page.
    function pageIndex(name) {
        const pages = Strovel.pages
        for (let i = 0; i < pages.length; ++i)
            if (pages[i].name === name)
                return i
        return -1
    }

    // One tab per page of the page table; a page that needs a unit while one is connected.
    // Tabs and pages are made as children of the tab bar and the stack, where a search of
    // the window's objects finds them.
    header: RowLayout {
        spacing: 0
        TabBar {
            id: tabBar
            Layout.fillWidth: true
        }
        // The help of the page shown.
        ToolButton {
            objectName: "pageHelpButton"
            text: qsTr("?")
            onClicked: Strovel.showHelpContext(Strovel.pages[tabBar.currentIndex].help)
        }
    }

    StackLayout {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        currentIndex: tabBar.currentIndex
    }

    Component {
        id: pageTab
        TabButton {
            required property var entry
            objectName: entry.name + "Tab"
            text: qsTranslate("PageTable", entry.title)
            enabled: !entry.needsUnit || root.mainUnitConnected
        }
    }

    // Each page is made when its tab is first shown.
    Component {
        id: pageHolder
        Loader {
            id: holder
            required property var entry
            required property int index
            readonly property bool current: tabBar.currentIndex === index
            property bool shown: false
            onCurrentChanged: if (current) shown = true
            Component.onCompleted: shown = current
            active: shown
            sourceComponent: entry.needsUnit ? mainUnitPage : plainPage

            Component {
                id: plainPage
                Loader {
                    source: Qt.resolvedUrl(holder.entry.document)
                }
            }
            Component {
                id: mainUnitPage
                MainUnitPage {
                    entry: holder.entry
                }
            }
        }
    }

    Component.onCompleted: {
        const pages = Strovel.pages
        for (let i = 0; i < pages.length; ++i) {
            tabBar.addItem(pageTab.createObject(tabBar, { "entry": pages[i] }))
            pageHolder.createObject(pageStack, { "entry": pages[i], "index": i })
        }
    }

    // A page of the main unit, made for that unit while there is one (its pages never see
    // another unit or none) and, inside, while the unit's slot of the page is present.
    component MainUnitPage: Loader {
        required property var entry
        readonly property var unit: Strovel.unitList.mainUnit
        property var shownUnit: null
        function reload() {
            if (!Strovel.unitList.hasMainUnit) {
                shownUnit = null
                source = ""
            } else if (unit !== shownUnit || status !== Loader.Ready) {
                shownUnit = unit
                setSource(Qt.resolvedUrl("Components/PageSlotLoader.qml"), {
                              "slot": unit.mirror.pageSlot(entry.name),
                              "document": Qt.resolvedUrl(entry.document),
                              "properties": { "unit": unit }
                          })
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
                text: Strovel.version
            }
            BusyIndicator {
                Layout.preferredHeight: 32
                Layout.preferredWidth: 32
                running: Strovel.isBusy
                visible: running
            }
            Label {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: Helpers.connectionStatusText(Strovel.unitList.connectingToUnit, Strovel.unitList.connectingToUnitName,
                                                   Strovel.unitList.connectionCompletionPercent,
                                                   Strovel.unitList.connectedProjectUnitNames)
            }
            ToolButton {
                objectName: "errorIndicator"
                visible: Strovel.errorActive
                text: qsTr("Error")
                Material.foreground: Theme.ledColours.red
                onClicked: Strovel.jumpToErrorOrNotification()
            }
            ToolButton {
                objectName: "notificationIndicator"
                visible: Strovel.notificationActive
                text: qsTr("Notification")
                Material.foreground: Theme.ledColours.yellow
                onClicked: Strovel.jumpToErrorOrNotification()
            }
            ToolButton {
                id: aboutButton
                objectName: "aboutButton"
                text: qsTr("About")
                onClicked: Strovel.showMainDialog("ZMX Strovel " + Strovel.version, false)
            }
            ToolButton {
                objectName: "helpButton"
                text: qsTr("Help")
                onClicked: Strovel.showHelp()
            }
            ToolButton {
                objectName: "newWindowButton"
                text: qsTr("New Window")
                onClicked: Strovel.launchAdditionalInstance()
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
            Strovel.unitList.connectToUnit(unitName, Helpers.trimmed(loginUser.text), loginPassword.text)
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

                readonly property var keyring: Strovel.keyring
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
                                Strovel.unitList.connectToUnitWithKeyring(loginDialog.unitName, modelData)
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
        target: Strovel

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
            const events = root.pageIndex("events")
            tabBar.setCurrentIndex(events)
            pageStack.children[events].item.item.showLatest(isError, isUnit)
        }
        function onJumpToUnitTabSignal() {
            tabBar.currentIndex = 0
        }
        function onShowKeyringManagerSignal() {
            keyringDialogs.openManageKeyringPopup()
        }
        function onForceCloseAllPopups() {
            messageDialog.close()
            loginDialog.close()
        }
    }

    // Blocks the page while the program is busy.
    Rectangle {
        anchors.fill: parent
        visible: Strovel.isBusy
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
