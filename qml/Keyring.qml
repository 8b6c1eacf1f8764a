pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The keyring's popups: manage (one face per keyring state), its entry and password
// dialogs, and the unlock dialog. Passwords stay in the fields only until used.
Item {
    id: keyringDialogs

    readonly property var keyring: Strovel.keyring
    property bool unlockFailedShown: false
    property string selectedEntry: ""

    function clearFields() {
        setPassword.clear()
        confirmPassword.clear()
        managePassword.clear()
        unlockPassword.clear()
        unlockFailedShown = false
        unlockDialog.failed = false
    }
    function openManageKeyringPopup() {
        clearFields()
        managePopup.open()
    }
    function openUnlockKeyringPopup() {
        clearFields()
        unlockDialog.open()
    }
    function manageUnlock() {
        if (!keyringDialogs.keyring.unlockReady)
            return
        if (keyringDialogs.keyring.unlock(managePassword.text)) {
            managePassword.clear()
            unlockFailedShown = false
        } else {
            unlockFailedShown = true
        }
    }

    anchors.fill: parent

    Popup {
        id: managePopup
        objectName: "manageKeyringPopup"
        focus: true

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 640)
        modal: true
        onClosed: keyringDialogs.clearFields()

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            Label {
                text: qsTr("Manage Keyring")
                font.bold: true
            }

            // Not set up
            ColumnLayout {
                Layout.fillWidth: true
                visible: !keyringDialogs.keyring.active
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("The Keyring stores unit logins on this PC, enciphered under a Keyring password, so that you can connect without typing unit passwords.\n\nSet a Keyring password to start using your Keyring")
                }
                Label {
                    text: qsTr("Set Password:")
                }
                TextField {
                    id: setPassword
                    objectName: "keyringSetPassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    maximumLength: 32
                }
                Label {
                    text: qsTr("Confirm Password:")
                }
                TextField {
                    id: confirmPassword
                    objectName: "keyringConfirmPassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    maximumLength: 32
                }
                Label {
                    visible: setPassword.text !== confirmPassword.text
                    text: qsTr("Passwords must match")
                }
                Button {
                    objectName: "keyringSetPasswordButton"
                    text: qsTr("Set Password")
                    enabled: setPassword.text === confirmPassword.text
                    onClicked: {
                        keyringDialogs.keyring.configure(setPassword.text)
                        setPassword.clear()
                        confirmPassword.clear()
                    }
                }
            }

            // Locked
            ColumnLayout {
                Layout.fillWidth: true
                visible: keyringDialogs.keyring.active
                         && keyringDialogs.keyring.locked
                Label {
                    text: qsTr("Keyring Locked - enter your Keyring password to unlock")
                }
                TextField {
                    id: managePassword
                    objectName: "keyringManagePassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    maximumLength: 32
                    onAccepted: keyringDialogs.manageUnlock()
                }
                Label {
                    objectName: "keyringInvalidPassword"
                    visible: keyringDialogs.unlockFailedShown
                    text: qsTr("Invalid Keyring password...")
                }
                RowLayout {
                    Button {
                        objectName: "keyringUnlockButton"
                        text: qsTr("Unlock Keyring")
                        enabled: keyringDialogs.keyring.unlockReady
                        onClicked: keyringDialogs.manageUnlock()
                    }
                    Button {
                        text: qsTr("Delete Keyring")
                        onClicked: deleteKeyringDialog.open()
                    }
                }
            }

            // Unlocked
            ColumnLayout {
                Layout.fillWidth: true
                visible: keyringDialogs.keyring.active
                         && !keyringDialogs.keyring.locked
                ListView {
                    id: entryList
                    objectName: "keyringEntryList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    clip: true
                    currentIndex: -1
                    model: keyringDialogs.keyring.entries
                    onModelChanged: {
                        currentIndex = -1
                        keyringDialogs.selectedEntry = ""
                    }
                    ScrollBar.vertical: ScrollBar {
                    }
                    delegate: ItemDelegate {
                        required property int index
                        required property string modelData
                        width: entryList.width
                        text: modelData
                        highlighted: ListView.isCurrentItem
                        onClicked: {
                            entryList.currentIndex = index
                            keyringDialogs.selectedEntry = modelData
                        }
                    }
                }
                GridLayout {
                    columns: 3
                    Button {
                        text: qsTr("Add New Unit/User Password")
                        onClicked: {
                            addUnitName.clear()
                            addUserName.clear()
                            addPassword.clear()
                            addEntryDialog.open()
                        }
                    }
                    Button {
                        text: qsTr("Change Password for Entry")
                        enabled: keyringDialogs.selectedEntry.length > 0
                        onClicked: {
                            entryPassword.clear()
                            changeEntryDialog.open()
                        }
                    }
                    Button {
                        text: qsTr("Delete Entry")
                        enabled: keyringDialogs.selectedEntry.length > 0
                        onClicked: deleteEntryDialog.open()
                    }
                    Button {
                        text: qsTr("Change Keyring Password")
                        onClicked: {
                            currentPassword.clear()
                            newPassword.clear()
                            confirmNewPassword.clear()
                            changeKeyringPasswordDialog.open()
                        }
                    }
                    Button {
                        objectName: "keyringLockButton"
                        text: qsTr("Lock Keyring")
                        onClicked: keyringDialogs.keyring.lock()
                    }
                    Button {
                        text: qsTr("Delete Keyring")
                        onClicked: deleteKeyringDialog.open()
                    }
                }
            }

            Button {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Close")
                onClicked: managePopup.close()
            }
        }
    }

    Dialog {
        id: addEntryDialog
        objectName: "keyringAddEntryDialog"
        focus: true

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.7, 560)
        modal: true
        title: qsTr("Add Entry")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onOpened: standardButton(Dialog.Ok).enabled = Qt.binding(function() {
            return Strovel.texts.isUnitNameValid(addUnitName.text) && Strovel.texts.isUserNameValid(addUserName.text)
        })
        onAccepted: {
            keyringDialogs.keyring.setUnitUserPassword(addUnitName.text, addUserName.text, addPassword.text)
            addUnitName.clear()
            addUserName.clear()
            addPassword.clear()
        }

        ColumnLayout {
            width: parent.width
            Label {
                text: qsTr("Unit Name:")
            }
            TextField {
                id: addUnitName
                Layout.fillWidth: true
                maximumLength: 16
            }
            Label {
                text: qsTr("User Name:")
            }
            TextField {
                id: addUserName
                Layout.fillWidth: true
                maximumLength: 16
            }
            Label {
                text: qsTr("Password:")
            }
            TextField {
                id: addPassword
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 16
            }
            Label {
                text: qsTr("Detected Units")
                font.bold: true
            }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: Strovel.unitList.found.availableUnitsForConnection
                    delegate: Button {
                        required property string unitName
                        required property string unitTypeString
                        text: unitName + " (" + unitTypeString + ")"
                        onClicked: {
                            addUnitName.text = unitName
                            addUserName.forceActiveFocus()
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: changeEntryDialog
        focus: true

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.6, 480)
        modal: true
        title: qsTr("Change Password for '") + keyringDialogs.selectedEntry + "'"
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            keyringDialogs.keyring.changeEntryPassword(keyringDialogs.selectedEntry, entryPassword.text)
            entryPassword.clear()
        }
        onRejected: entryPassword.clear()

        ColumnLayout {
            width: parent.width
            Label {
                text: qsTr("Password:")
            }
            TextField {
                id: entryPassword
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 16
            }
        }
    }

    Dialog {
        id: deleteEntryDialog
        focus: true

        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete Keyring Entry")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: keyringDialogs.keyring.removeEntryPassword(keyringDialogs.selectedEntry)

        Label {
            text: qsTr("Delete entry '") + keyringDialogs.selectedEntry + "'?"
        }
    }

    Dialog {
        id: changeKeyringPasswordDialog
        focus: true

        function clearFields() {
            currentPassword.clear()
            newPassword.clear()
            confirmNewPassword.clear()
        }

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.6, 480)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Change Keyring Password")
        footer: RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: qsTr("OK")
                flat: true
                enabled: newPassword.text === confirmNewPassword.text
                onClicked: {
                    if (!keyringDialogs.keyring.changePassword(currentPassword.text, newPassword.text)) {
                        Strovel.showMainDialog(qsTr("Invalid Keyring Password"), false)
                        return
                    }
                    changeKeyringPasswordDialog.clearFields()
                    changeKeyringPasswordDialog.close()
                }
            }
            Button {
                text: qsTr("Cancel")
                flat: true
                onClicked: {
                    changeKeyringPasswordDialog.clearFields()
                    changeKeyringPasswordDialog.close()
                }
            }
        }

        ColumnLayout {
            width: parent.width
            Label {
                text: qsTr("Current Password:")
            }
            TextField {
                id: currentPassword
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 32
            }
            Label {
                text: qsTr("New Password:")
            }
            TextField {
                id: newPassword
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 32
            }
            Label {
                text: qsTr("Confirm New Password:")
            }
            TextField {
                id: confirmNewPassword
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 32
            }
            Label {
                visible: newPassword.text !== confirmNewPassword.text
                text: qsTr("New/Confirm Passwords must match")
            }
        }
    }

    Dialog {
        id: deleteKeyringDialog
        focus: true

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 640)
        modal: true
        title: qsTr("Delete Keyring")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: keyringDialogs.keyring.reset()

        Label {
            text: qsTr("WARNING! This will delete ALL KEYRING CONTENT and reset Keyring password.\n\nAre you sure?")
        }
    }

    Dialog {
        id: unlockDialog
        objectName: "unlockKeyringDialog"
        focus: true

        property bool failed: false

        function tryUnlock() {
            if (keyringDialogs.keyring.unlock(unlockPassword.text)) {
                unlockPassword.clear()
                failed = false
                close()
            } else {
                failed = true
            }
        }

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.6, 420)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Unlock Keyring")
        footer: RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "keyringUnlockDialogOk"
                text: qsTr("OK")
                flat: true
                onClicked: unlockDialog.tryUnlock()
            }
            Button {
                text: qsTr("Cancel")
                flat: true
                onClicked: {
                    unlockPassword.clear()
                    unlockDialog.close()
                }
            }
        }

        ColumnLayout {
            width: parent.width
            Label {
                text: qsTr("Password:")
            }
            TextField {
                id: unlockPassword
                objectName: "keyringUnlockPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 32
                onAccepted: unlockDialog.tryUnlock()
            }
            Label {
                objectName: "keyringIncorrectPassword"
                visible: unlockDialog.failed
                text: qsTr("Incorrect password entered")
            }
        }
    }
}
