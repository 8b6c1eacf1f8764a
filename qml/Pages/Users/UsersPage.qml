pragma ComponentBehavior: Bound
// Lint exceptions: Qt 6.4's type information lacks DialogButtonBox's button roles; list-model
// properties are class templates (QQmlObjectListModel<T>*), which the module's type information
// cannot describe; the user's permissions are typed QObject.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The users of the connected unit: every profile its type allows, with name, active flag,
// comment and permissions. Only the Admin edits them, each edit going to the unit at
// once; renames, passwords and the active flag ask for the Admin's password. Password
// fields are cleared whenever their dialog closes.
Pane {
    id: usersPage
    objectName: "usersPage"

    required property UnitManager unit
    // The unit's user profiles (cUIUserProfileManager).
    required property UserProfileManager model

    readonly property UserProfileManager manager: model
    readonly property var currentUser: manager.currentUserProfile
    readonly property bool isAdmin: currentUser !== null && currentUser.isAdmin
                                    && unit.currentUserPermissions.hasPermission(0)
    readonly property int nameWidth: 170
    readonly property int activeWidth: 70
    readonly property int markerWidth: Math.ceil(markerMetrics.width) + Theme.minorSpacing
    // Comments and permission summaries share what is left.
    readonly property int textWidth: 200

    function showMessage(text) {
        messageDialog.text = text
        messageDialog.open()
    }

    padding: Theme.minorSpacing
    background: null

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.majorSpacing
            Label {
                text: qsTr("Logged in as %1").arg(usersPage.currentUser ? usersPage.currentUser.userName : "")
                font.bold: true
            }
            PermissionsWarning {
                permission: 0
                unitManager: usersPage.unit
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "changeUserButton"
                text: qsTr("Change user…")
                onClicked: changeUserDialog.open()
            }
        }

        // Column headings over the rows, which leave room for the scroll bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.rightMargin: Theme.majorSpacing
            spacing: Theme.minorSpacing
            Label {
                Layout.preferredWidth: usersPage.nameWidth
                text: qsTr("User name")
                font.bold: true
            }
            Label {
                Layout.preferredWidth: usersPage.activeWidth
                text: qsTr("Active")
                font.bold: true
            }
            Label {
                Layout.preferredWidth: usersPage.markerWidth
                text: qsTr("Password")
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: usersPage.textWidth
                text: qsTr("Comment")
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: usersPage.textWidth
                text: qsTr("Permissions")
                font.bold: true
            }
            Item {
                Layout.preferredWidth: passwordButtonMetrics.width + permissionsButtonMetrics.width + Theme.minorSpacing
            }
        }

        ListView {
            id: userList
            objectName: "userList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: usersPage.manager.userProfiles
            ScrollBar.vertical: ScrollBar {
                policy: userList.contentHeight > userList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: RowLayout {
                id: userRow

                required property var qtObject
                required property int index

                function resetName() {
                    nameField.text = Qt.binding(function() { return userRow.qtObject.userName })
                }

                objectName: "userRow" + index
                width: userList.width - Theme.majorSpacing
                spacing: Theme.minorSpacing
                // An edit of the profile shows, dimmed, until the unit has answered.
                opacity: Pending.opacity(qtObject.pending)

                TextField {
                    id: nameField
                    objectName: "userName" + userRow.index
                    Layout.preferredWidth: usersPage.nameWidth
                    text: userRow.qtObject.userName
                    enabled: usersPage.isAdmin && !userRow.qtObject.isAdmin
                    selectByMouse: true
                    onEditingFinished: {
                        if (text === userRow.qtObject.userName)
                            return
                        if (!usersPage.manager.verifyNewUserName(userRow.index, text)) {
                            userRow.resetName()
                            usersPage.showMessage(qsTr("User name already in use"))
                            return
                        }
                        adminDialog.openFor(userRow, "name", text)
                    }
                }
                Item {
                    Layout.preferredWidth: usersPage.activeWidth
                    implicitHeight: activeSwitch.implicitHeight
                    Switch {
                        id: activeSwitch
                        objectName: "userActive" + userRow.index
                        visible: !userRow.qtObject.isAdmin
                        enabled: usersPage.isAdmin
                        checkable: false
                        checked: userRow.qtObject.isActive
                        onClicked: adminDialog.openFor(userRow, "active", "")
                    }
                }
                Label {
                    objectName: "userNeedsPassword" + userRow.index
                    Layout.preferredWidth: usersPage.markerWidth
                    text: userRow.qtObject.needsNewPassword ? qsTr("Needs new password") : qsTr("Set")
                    color: userRow.qtObject.needsNewPassword ? Theme.ledColours.yellow : palette.text
                    elide: Text.ElideRight
                }
                TextField {
                    objectName: "userComment" + userRow.index
                    Layout.fillWidth: true
                    Layout.preferredWidth: usersPage.textWidth
                    text: userRow.qtObject.comment
                    enabled: usersPage.isAdmin
                    selectByMouse: true
                    onEditingFinished: {
                        if (text !== userRow.qtObject.comment)
                            usersPage.manager.changeComment(userRow.index, text)
                        // The profile shows the edit, then what the unit holds.
                        text = Qt.binding(function() { return userRow.qtObject.comment })
                    }
                }
                Label {
                    objectName: "userPermissions" + userRow.index
                    Layout.fillWidth: true
                    Layout.preferredWidth: usersPage.textWidth
                    text: userRow.qtObject.permissionsText
                    elide: Text.ElideRight
                    ToolTip.visible: permissionsHover.hovered && truncated
                    ToolTip.text: text
                    HoverHandler {
                        id: permissionsHover
                    }
                }
                Button {
                    objectName: "userPasswordButton" + userRow.index
                    Layout.preferredWidth: passwordButtonMetrics.width
                    text: qsTr("Password…")
                    enabled: usersPage.isAdmin
                    onClicked: adminDialog.openFor(userRow, "password", "")
                }
                Button {
                    objectName: "userPermissionsButton" + userRow.index
                    Layout.preferredWidth: permissionsButtonMetrics.width
                    text: qsTr("Permissions…")
                    opacity: userRow.qtObject.isAdmin ? 0 : 1
                    enabled: usersPage.isAdmin && !userRow.qtObject.isAdmin
                    onClicked: permissionsDialog.openFor(userRow)
                }
            }
        }
    }

    TextMetrics {
        id: markerMetrics
        font: usersPage.font
        text: qsTr("Needs new password")
    }

    // Widths of the row buttons, so that the headings line up with them.
    Button {
        id: passwordButtonMetrics
        visible: false
        text: qsTr("Password…")
    }
    Button {
        id: permissionsButtonMetrics
        visible: false
        text: qsTr("Permissions…")
    }

    // The Admin's password for a rename, the active flag or a new password; the new
    // password is asked for twice.
    Dialog {
        id: adminDialog
        objectName: "adminPasswordDialog"

        property var row: null
        property string edit: ""
        property string newName: ""
        property string error: ""
        readonly property string userName: row ? row.qtObject.userName : ""

        // A request while the dialog is open (a rename ended by clicking another row's
        // button) waits for its own click.
        function openFor(forRow, what, name) {
            if (visible)
                return
            row = forRow
            edit = what
            newName = name
            error = ""
            open()
        }
        function apply() {
            if (!row)
                return
            let done = false
            if (edit === "password") {
                if (newPasswordField.text !== newPasswordRepeatField.text) {
                    error = qsTr("The new passwords differ")
                    newPasswordRepeatField.clear()
                    return
                }
                done = usersPage.manager.changeUserPassword(row.index, adminPasswordField.text, newPasswordField.text)
            } else if (edit === "name") {
                done = usersPage.manager.changeUserName(row.index, adminPasswordField.text, newName)
            } else {
                done = usersPage.manager.setUserActive(row.index, adminPasswordField.text, !row.qtObject.isActive)
            }
            if (done) {
                close()
            } else {
                error = qsTr("Incorrect administrator password")
                adminPasswordField.clear()
                adminPasswordField.forceActiveFocus()
            }
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 520)
        modal: true
        focus: true
        title: edit === "password" ? qsTr("New password for %1").arg(userName)
             : edit === "name" ? qsTr("Rename %1 to %2").arg(userName).arg(newName)
             : row && row.qtObject.isActive ? qsTr("Deactivate %1").arg(userName)
             : qsTr("Activate %1").arg(userName)
        onOpened: adminPasswordField.forceActiveFocus()
        onClosed: {
            adminPasswordField.clear()
            newPasswordField.clear()
            newPasswordRepeatField.clear()
            if (row && edit === "name")
                row.resetName()
            row = null
        }

        ColumnLayout {
            anchors.fill: parent
            Label {
                text: qsTr("Administrator password")
            }
            TextField {
                id: adminPasswordField
                objectName: "adminPasswordField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                onAccepted: adminDialog.edit === "password" ? newPasswordField.forceActiveFocus() : adminDialog.apply()
            }
            Label {
                visible: adminDialog.edit === "password"
                text: qsTr("New password")
            }
            TextField {
                id: newPasswordField
                objectName: "newPasswordField"
                visible: adminDialog.edit === "password"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                onAccepted: newPasswordRepeatField.forceActiveFocus()
            }
            Label {
                visible: adminDialog.edit === "password"
                text: qsTr("New password again")
            }
            TextField {
                id: newPasswordRepeatField
                objectName: "newPasswordRepeatField"
                visible: adminDialog.edit === "password"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                onAccepted: adminDialog.apply()
            }
            Label {
                objectName: "passwordError"
                visible: text.length > 0
                text: adminDialog.error
                color: "red"
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "passwordApply"
                text: qsTr("Apply")
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: adminDialog.apply()
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    // Permissions 1 to 16 of one user.
    Dialog {
        id: permissionsDialog
        objectName: "permissionsDialog"

        property var row: null

        function openFor(forRow) {
            row = forRow
            const held = forRow.qtObject.permissions
            for (let p = 1; p < permissionChecks.count; ++p)
                permissionChecks.itemAt(p).checked = held[p]
            open()
        }
        function apply() {
            if (!row)
                return
            const permissions = [false]
            for (let p = 1; p < permissionChecks.count; ++p)
                permissions.push(permissionChecks.itemAt(p).checked)
            usersPage.manager.setPermissions(row.index, permissions)
            close()
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.9, 640)
        modal: true
        focus: true
        title: qsTr("Permissions of %1").arg(row ? row.qtObject.userName : "")
        onClosed: row = null

        GridLayout {
            anchors.fill: parent
            columns: 2
            Repeater {
                id: permissionChecks
                // Permission 0 (Admin) is the Admin's alone: its place is kept, never shown.
                model: 17
                CheckBox {
                    required property int index
                    objectName: "permissionCheck" + index
                    visible: index > 0
                    Layout.fillWidth: true
                    text: usersPage.unit.currentUserPermissions.textForPermission(index)
                }
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "permissionsApply"
                text: qsTr("Apply")
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: permissionsDialog.apply()
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    ChangeUserDialog {
        id: changeUserDialog
        objectName: "changeUserDialog"
        unitManager: usersPage.unit
    }

    Dialog {
        id: messageDialog
        objectName: "usersMessage"

        property string text: ""

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.6, 480)
        modal: true
        title: qsTr("Users")
        standardButtons: Dialog.Ok

        Label {
            objectName: "usersMessageText"
            width: parent.width
            text: messageDialog.text
            wrapMode: Text.Wrap
        }
    }

    // The unit's objects are going.
    Connections {
        target: usersPage.unit.mirror
        function onClosePopups() {
            adminDialog.close()
            permissionsDialog.close()
            changeUserDialog.close()
            messageDialog.close()
        }
    }
}
