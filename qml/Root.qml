import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ThemeColours 1.0
import "StrovelHelpers.js" as Helpers

Page {
    id: root

    readonly property bool mainUnitConnected: strovel.mainUnit !== null && strovel.mainUnit.connectedToUnit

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
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabBar.currentIndex

        UnitForm {
        }
        Item {
            // The inputs page needs a connected unit.
        }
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
                text: Helpers.connectionStatusText(strovel.connectingToUnit, strovel.connectingToUnitName,
                                                   strovel.connectionCompletionPercent,
                                                   strovel.connectedProjectUnitNames)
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

    Connections {
        target: strovel

        function onShowMainDialogSignal(dialogMessage, jumpToUnitTab) {
            if (jumpToUnitTab)
                tabBar.currentIndex = 0
            messageDialog.message = dialogMessage
            messageDialog.open()
        }
        function onJumpToUnitTabSignal() {
            tabBar.currentIndex = 0
        }
        function onForceCloseAllPopups() {
            messageDialog.close()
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
