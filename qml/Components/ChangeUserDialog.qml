// Lint exceptions: Qt 6.4's type information lacks DialogButtonBox's button roles.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// Logs another user of the unit in on this PC: the unit manager checks the name and
// password against the unit's profiles and reports a refusal itself. The password field
// is cleared whenever the dialog closes.
Dialog {
    id: dialog

    required property UnitManager unitManager

    function apply() {
        dialog.unitManager.changeUser(userField.text, passwordField.text)
        dialog.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width * 0.8, 480)
    modal: true
    focus: true
    title: qsTr("Change user")
    onOpened: {
        userField.text = ""
        userField.forceActiveFocus()
    }
    onClosed: passwordField.clear()

    ColumnLayout {
        anchors.fill: parent
        Label {
            text: qsTr("User name")
        }
        TextField {
            id: userField
            objectName: "changeUserName"
            Layout.fillWidth: true
            KeyNavigation.tab: passwordField
            onAccepted: passwordField.forceActiveFocus()
        }
        Label {
            text: qsTr("Password")
        }
        TextField {
            id: passwordField
            objectName: "changeUserPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            KeyNavigation.tab: userField
            onAccepted: dialog.apply()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "changeUserApply"
            text: qsTr("Change user")
            enabled: userField.text.length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.apply()
        }
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
