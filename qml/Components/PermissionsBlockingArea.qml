import QtQuick
import ZMXStrovel

// Laid over the controls a permission guards: while the unit's connected user lacks it,
// the covered area is dimmed, shows the padlock warning and takes every click.
Item {
    id: area

    property int permission: -1
    // A unit, or the stand-in of a grid description that names none: anything with
    // currentUserPermissions.
    required property var unitManager
    property bool showWarning: true
    readonly property bool hasMissingPermissions: warning.hasMissingPermissions

    visible: hasMissingPermissions
    z: 100

    Rectangle {
        anchors.fill: parent
        color: Theme.blockingLayerColour
        opacity: 0.5
    }
    MouseArea {
        objectName: "permissionsBlocker"
        anchors.fill: parent
        enabled: area.hasMissingPermissions
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }
    PermissionsWarning {
        id: warning
        anchors.centerIn: parent
        permission: area.permission
        unitManager: area.unitManager
        opacity: area.showWarning ? 1 : 0
    }
}
