// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe; its Loaders' components (or its views' headers and
// highlights, or createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZMXStrovel

Pane {
    id: unitConnect

    // The unit page's firmware update dialogs; none when the page is shown alone.
    property FirmwareUpdateDialogs firmwareUpdateDialogs: null
    // The reason the last attempt failed, shown under Connect until the next one.
    property string lastFailure: ""

    padding: 0
    background: null

    function connect() {
        const unitName = Helpers.trimmed(addressField.text)
        if (unitName.length === 0)
            return
        lastFailure = ""
        Strovel.unitList.connectToUnit(unitName, Helpers.trimmed(userField.text), passwordField.text)
        passwordField.clear()
    }

    // The firmware update dialogs of the unit page, when this page is shown in one.
    function openFirmwareUpdate(unitName) {
        if (unitConnect.firmwareUpdateDialogs !== null)
            unitConnect.firmwareUpdateDialogs.openUpdateSelection(unitName)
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
                    objectName: "foundUnitsView"

                    // The selection, kept by name and address as units come and go (rows that
                    // stay keep their place: the list changes row by row).
                    property string selectedName: ""
                    property string selectedAddress: ""

                    function restore() {
                        let index = -1
                        const units = Strovel.unitList.found.availableUnitsExcludingRecent
                        for (let i = 0; i < units.count; ++i) {
                            if (units.get(i).unitName === selectedName && units.get(i).address === selectedAddress)
                                index = i
                        }
                        currentIndex = index
                    }

                    anchors.fill: parent
                    clip: true
                    currentIndex: -1
                    highlightFollowsCurrentItem: false
                    boundsBehavior: Flickable.StopAtBounds
                    model: Strovel.unitList.found.availableUnitsExcludingRecent
                    ScrollBar.vertical: ScrollBar {
                        id: verticalBar
                        policy: foundUnitsView.contentHeight > foundUnitsView.height ? ScrollBar.AlwaysOn
                                                                                       : ScrollBar.AsNeeded
                    }
                    delegate: ItemDelegate {
                        required property int index
                        required property string unitName
                        required property string unitNameAndVersion
                        required property string address
                        required property string connectName
                        required property bool requiresUpdate
                        required property bool isLaterVersionThanMe
                        objectName: "foundUnitRow"
                        width: foundUnitsView.width - verticalBar.width
                        text: qsTr("%1   at %2").arg(unitNameAndVersion).arg(address)
                        highlighted: ListView.isCurrentItem
                        onClicked: {
                            foundUnitsView.selectedName = unitName
                            foundUnitsView.selectedAddress = address
                            foundUnitsView.currentIndex = index
                            addressField.text = connectName
                            if (requiresUpdate && !isLaterVersionThanMe)
                                unitConnect.openFirmwareUpdate(unitName)
                        }
                        onDoubleClicked: {
                            addressField.text = connectName
                            userField.forceActiveFocus()
                        }
                    }

                    Connections {
                        target: Strovel.unitList.found
                        function onAvailableUnitsChanged() {
                            foundUnitsView.restore()
                        }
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
                        objectName: "recentUnitsView"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {
                        }
                        model: Strovel.unitList.found.availableRecentUnits
                        delegate: ItemDelegate {
                            required property string unitName
                            required property string unitNameAndVersion
                            required property string address
                            required property string connectName
                            required property bool requiresUpdate
                            required property bool isLaterVersionThanMe
                            objectName: "recentUnitRow"
                            width: recentUnitsView.width
                            text: qsTr("%1   at %2").arg(unitNameAndVersion).arg(address)
                            onClicked: {
                                addressField.text = connectName
                                if (requiresUpdate && !isLaterVersionThanMe)
                                    unitConnect.openFirmwareUpdate(unitName)
                            }
                        }
                        footer: Column {
                            width: recentUnitsView.width
                            Repeater {
                                model: Strovel.unitList.found.unavailableRecentUnits
                                delegate: RowLayout {
                                    id: unavailableRow
                                    required property string modelData
                                    width: recentUnitsView.width
                                    // Not found on the network, but an address or a name
                                    // reached before may answer.
                                    ItemDelegate {
                                        objectName: "unavailableRecentUnitRow"
                                        Layout.fillWidth: true
                                        text: unavailableRow.modelData
                                        focusPolicy: Qt.NoFocus
                                        contentItem: Label {
                                            text: unavailableRow.modelData
                                            color: Theme.formBackgroundColour
                                            elide: Text.ElideRight
                                        }
                                        onClicked: addressField.text = unavailableRow.modelData
                                    }
                                    ToolButton {
                                        text: qsTr("Remove")
                                        focusPolicy: Qt.NoFocus
                                        onClicked: Strovel.recent.removeUnitFromRecent(unavailableRow.modelData)
                                    }
                                }
                            }
                        }
                    }
                    Button {
                        Layout.alignment: Qt.AlignRight
                        text: qsTr("Clear")
                        focusPolicy: Qt.NoFocus
                        enabled: Strovel.recent.lastConnectedUnits.length > 0 || Strovel.recent.recentProjects.count > 0
                        onClicked: Strovel.recent.clearRecentLists()
                    }
                }
            }
        }

        GroupBox {
            Layout.fillHeight: true
            Layout.preferredWidth: 2
            Layout.fillWidth: true
            title: qsTr("Connect to a unit")

            Flickable {
                id: connectFlickable
                anchors.fill: parent
                clip: true
                contentHeight: connectColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: connectFlickable.contentHeight > connectFlickable.height ? ScrollBar.AlwaysOn
                                                                                     : ScrollBar.AsNeeded
                }

                ColumnLayout {
                    id: connectColumn
                    width: connectFlickable.width
                    height: Math.max(implicitHeight, connectFlickable.height)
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
                        text: Strovel.recent.getLastConnectionUserName()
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
                        enabled: !Strovel.isBusy && Helpers.trimmed(addressField.text).length > 0
                        onClicked: unitConnect.connect()
                    }
                    Label {
                        id: connectResult
                        objectName: "connectResult"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: Helpers.connectResultText(Strovel.unitList.connectingToUnit, Strovel.unitList.connectingToUnitName,
                                                        Strovel.unitList.connectionCompletionPercent,
                                                        Strovel.unitList.connectedProjectUnitNames, unitConnect.lastFailure)
                    }

                    Item {
                        Layout.fillHeight: true
                    }

                    Label {
                        text: qsTr("Project")
                    }
                    TextField {
                        id: projectLocationField
                        objectName: "projectLocationField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Location (folder)")
                        text: Strovel.projects.projectLocation
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            id: projectNameField
                            objectName: "projectNameField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Project name")
                        }
                        Button {
                            objectName: "newProjectButton"
                            text: qsTr("New Project")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.isBusy && Helpers.trimmed(projectNameField.text).length > 0
                            onClicked: Strovel.projects.newProject(Helpers.trimmed(projectLocationField.text),
                                                          Helpers.trimmed(projectNameField.text))
                        }
                        Button {
                            objectName: "openProjectButton"
                            text: qsTr("Open Project")
                            focusPolicy: Qt.NoFocus
                            enabled: !Strovel.isBusy && Helpers.trimmed(projectNameField.text).length > 0
                            onClicked: Strovel.projects.openProject(Helpers.trimmed(projectLocationField.text),
                                                           Helpers.trimmed(projectNameField.text))
                        }
                    }
                    ListView {
                        id: recentProjectsView
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(contentHeight, 120)
                        clip: true
                        model: Strovel.recent.recentProjects
                        delegate: ItemDelegate {
                            id: recentRow
                            required property var qtObject
                            width: recentProjectsView.width
                            text: qtObject.name + "  (" + qtObject.location + ")"
                            onClicked: Strovel.projects.openProject(recentRow.qtObject.location, recentRow.qtObject.name)
                        }
                    }

                    Label {
                        text: qsTr("Run a unit offline")
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Repeater {
                            model: [["ZMX-64", "runOfflineVosker"], ["ZMX-32", "runOfflineBrindel"],
                                    ["ZMX-16", "runOfflineQuendle"]]
                            Button {
                                required property var modelData
                                objectName: "runOffline" + modelData[0]
                                Layout.fillWidth: true
                                text: qsTr("Run Offline %1").arg(modelData[0])
                                focusPolicy: Qt.NoFocus
                                enabled: !Strovel.isBusy && !Strovel.projects.inProjectMode
                                onClicked: Strovel.projects[modelData[1]]()
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Button {
                            objectName: "manageKeyringButton"
                            Layout.fillWidth: true
                            text: qsTr("Manage Keyring")
                            focusPolicy: Qt.NoFocus
                            onClicked: Strovel.showKeyringManager()
                        }
                        Label {
                            objectName: "keyringStateText"
                            text: Helpers.keyringStateText(Strovel.keyring)
                        }
                    }
                    Button {
                        objectName: "firmwareUpdaterButton"
                        Layout.fillWidth: true
                        text: qsTr("Unit Firmware Updater")
                        focusPolicy: Qt.NoFocus
                        enabled: unitConnect.firmwareUpdateDialogs !== null
                        onClicked: unitConnect.openFirmwareUpdate("")
                    }
                }
            }
        }
    }

    Connections {
        target: Strovel
        function onShowMainDialogSignal(dialogMessage, jumpToUnitTab) {
            if (jumpToUnitTab)
                unitConnect.lastFailure = dialogMessage
        }
    }
}
