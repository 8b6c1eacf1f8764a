import QtQuick
import ZMXStrovel

// A padlock and the name of the permission the unit's connected user lacks; shown only
// while it is lacking. permission below 0: never shown. unitManager: the unit whose user
// is asked, through its currentUserPermissions (a grid description that names no unit
// gives one whose user holds every permission).
Row {
    id: warning

    property int permission: -1
    required property var unitManager

    readonly property var permissionsQuery: unitManager.currentUserPermissions
    // Read through unitManager, so that a change of the user's permissions is heard.
    readonly property bool hasMissingPermissions: permission >= 0
                                                  && !unitManager.currentUserPermissions.hasPermission(permission)
    readonly property string warningText: hasMissingPermissions
                                          ? "User does not have the required permission "
                                            + permissionsQuery.textForPermission(permission)
                                          : ""

    visible: hasMissingPermissions
    spacing: 8

    // Padlock: shackle over body.
    Item {
        objectName: "padlock"
        width: 16
        height: 20
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            x: 3
            y: 0
            width: 10
            height: 12
            radius: 5
            color: "transparent"
            border.width: 2
            border.color: Theme.ledColours.yellow
        }
        Rectangle {
            x: 0
            y: 8
            width: 16
            height: 12
            radius: 2
            color: Theme.ledColours.yellow
        }
    }
    Text {
        objectName: "permissionWarningText"
        anchors.verticalCenter: parent.verticalCenter
        text: warning.warningText
        color: Theme.ledColours.yellow
    }
}
