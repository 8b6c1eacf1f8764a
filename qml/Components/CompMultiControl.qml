pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The compressor multi-edit over the whole window: the primary's controls, the mode,
// undo and redo, the target selection, and the members' curves in a grid; a click on a
// member's cell includes or excludes it.
Popup {
    id: page
    objectName: "compMultiPage"

    // Whether this copy belongs to the primary window.
    property bool windowFlag: true
    readonly property var editor: Strovel.compMultiControl
    readonly property var primary: editor.primary
    property int columns: 6
    readonly property var modes: [qsTr("Absolute"), qsTr("Relative"), qsTr("Mirror")]

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape
    x: 10
    y: 10
    width: parent ? parent.width - 20 : 0
    height: parent ? parent.height - 20 : 0
    visible: editor.popupVisible && editor.primaryWindow === page.windowFlag
    onClosed: {
        if (editor.popupVisible)
            editor.requestClose()
    }
    background: Rectangle {
        color: Theme.formBackgroundColour
        border.color: Theme.tftActiveColour
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "multiHeader"
                Layout.fillWidth: true
                font.bold: true
                text: "Comp MultiEdit: " + (page.primary ? page.primary.name : "?")
            }
            Label { text: qsTr("Mode: ") }
            ComboBox {
                objectName: "multiMode"
                model: page.modes
                currentIndex: page.editor.mode
                onActivated: (index) => page.editor.setMode(index)
            }
            Label { text: qsTr("Columns: ") }
            SpinBox {
                objectName: "multiColumns"
                from: 2
                to: 8
                value: page.columns
                onValueModified: page.columns = value
            }
            Label { text: "UNDO" }
            Button {
                objectName: "multiUndo"
                text: "<"
                enabled: page.editor.canUndo
                onClicked: page.editor.undo()
            }
            Label { text: "REDO" }
            Button {
                objectName: "multiRedo"
                text: ">"
                enabled: page.editor.canRedo
                onClicked: page.editor.redo()
            }
            Button {
                objectName: "multiSelect"
                text: "Select Comps"
                onClicked: selectPopup.openSelection(page.editor.getGridSelection())
            }
            Button {
                objectName: "multiClose"
                text: qsTr("Close")
                onClicked: page.editor.requestClose()
            }
        }

        // The primary's controls, while there is one.
        Repeater {
            model: page.primary ? [page.primary] : []
            delegate: CompMultiPrimaryControls {
                required property var modelData
                Layout.fillWidth: true
                member: modelData
            }
        }

        GridView {
            id: grid
            objectName: "multiMembers"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: width / page.columns
            cellHeight: cellWidth
            model: page.editor.members
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                objectName: "multiMember" + index
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    id: nameBar
                    anchors.top: parent.top
                    width: parent.width - 4
                    height: 22
                    color: cell.modelData.isPrimary ? "white" : "transparent"
                    Label {
                        anchors.centerIn: parent
                        text: cell.modelData.name
                        color: cell.modelData.isPrimary ? "black" : "white"
                        elide: Text.ElideRight
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                CompressorGraph {
                    objectName: "multiMemberCurve" + cell.index
                    anchors.top: nameBar.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width - 4
                    backend: cell.modelData
                    interactive: false
                }
                Rectangle {
                    anchors.fill: parent
                    color: "black"
                    opacity: 0.6
                    visible: cell.modelData.isExcluded
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton) {
                            memberMenu.member = cell.modelData
                            memberMenu.popup()
                        } else if (!cell.modelData.isPrimary) {
                            page.editor.setMemberExclusion(cell.modelData, !cell.modelData.isExcluded)
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: memberMenu
        property var member: null
        readonly property bool isPrimary: member !== null && member.isPrimary
        MenuItem {
            text: "Include Only"
            onTriggered: page.editor.includeOnlyMember(memberMenu.member)
        }
        MenuItem {
            text: "Include All"
            onTriggered: page.editor.includeAll()
        }
        MenuItem {
            text: "Exclude Only"
            enabled: !memberMenu.isPrimary
            height: memberMenu.isPrimary ? 0 : implicitHeight
            onTriggered: page.editor.excludeOnlyMember(memberMenu.member)
        }
        MenuItem {
            text: "Set Primary"
            enabled: !memberMenu.isPrimary
            height: memberMenu.isPrimary ? 0 : implicitHeight
            onTriggered: page.editor.changePrimaryTo(memberMenu.member)
        }
    }

    GridSelectionTabsMultiPopup {
        id: selectPopup
        objectName: "multiSelectPopup"
    }
}
