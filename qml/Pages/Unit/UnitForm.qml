import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

Item {
    id: unitForm

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.panelGap
        spacing: Theme.panelGap

        Frame {
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                spacing: Theme.majorSpacing

                Label {
                    text: Strovel.unitList.mainUnitConnected ? Strovel.unitList.mainUnitName : qsTr("No unit connected")
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    visible: Strovel.projects.inProjectMode
                    text: qsTr("Project: ") + Strovel.projects.projectName
                    elide: Text.ElideRight
                }
            }
        }

        // The project's connected units: the chosen one becomes the main unit.
        TabBar {
            id: connectedUnitTabs
            objectName: "connectedUnitTabs"
            Layout.fillWidth: true
            readonly property var names: Strovel.unitList.connectedProjectUnitNames
            visible: Strovel.projects.inProjectMode && names.length > 0
            // By position: two units may show the same name.
            currentIndex: Strovel.unitList.mainUnitIndexInConnectedProjectUnits
            Repeater {
                model: connectedUnitTabs.names
                delegate: TabButton {
                    required property string modelData
                    required property int index
                    objectName: "connectedUnitTab" + index
                    text: modelData
                    onClicked: Strovel.unitList.setMainUnitByIndexInConnectedProjectUnits(index)
                }
            }
        }

        // A unit whose clock differs from this PC's, one at a time.
        Frame {
            id: timeSyncBanner
            objectName: "timeSyncBanner"
            Layout.fillWidth: true
            readonly property UnitManager pending: Strovel.unitList.pendingUnitConfirmSyncTime
            visible: pending !== null

            RowLayout {
                anchors.fill: parent
                spacing: Theme.majorSpacing
                Label {
                    Layout.fillWidth: true
                    text: qsTr("The clock of %1 differs from this PC's. Set it from this PC?")
                          .arg(timeSyncBanner.pending ? timeSyncBanner.pending.unitName : "")
                    wrapMode: Text.WordWrap
                }
                Button {
                    objectName: "timeSyncConfirm"
                    text: qsTr("Set clock")
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        const unit = Strovel.unitList.pendingUnitConfirmSyncTime
                        if (unit)
                            unit.syncUnitToLocalTime()
                        Strovel.unitList.dismissPendingUnitConfirmSyncTime()
                    }
                }
                Button {
                    objectName: "timeSyncDismiss"
                    text: qsTr("Dismiss")
                    focusPolicy: Qt.NoFocus
                    onClicked: Strovel.unitList.dismissPendingUnitConfirmSyncTime()
                }
            }
        }

        // The project, the connected main unit or the connect page; the unit page is made
        // for one connected unit.
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool inProject: Strovel.projects.inProjectMode
            readonly property bool unitConnected: Strovel.unitList.mainUnitConnected
            readonly property var mainUnit: Strovel.unitList.mainUnit
            property string shownPage: ""
            property var shownUnit
            // Reads the unit list itself: the properties above may not have followed yet.
            function reload() {
                const unit = Strovel.unitList.mainUnit
                const page = Strovel.projects.inProjectMode ? "ProjectForm.qml"
                           : Strovel.unitList.mainUnitConnected ? "UnitIdentity.qml" : "UnitConnect.qml"
                const showsUnit = page === "UnitIdentity.qml"
                if (page === shownPage && (!showsUnit || unit === shownUnit))
                    return
                shownPage = page
                shownUnit = showsUnit ? unit : undefined
                setSource(Qt.resolvedUrl(page), showsUnit ? { "unit": unit }
                                                          : { "firmwareUpdateDialogs": firmwareUpdateDialogs })
            }
            onInProjectChanged: reload()
            onUnitConnectedChanged: reload()
            onMainUnitChanged: reload()
            Component.onCompleted: reload()
        }
    }

    FirmwareUpdateDialogs {
        id: firmwareUpdateDialogs
    }
}
