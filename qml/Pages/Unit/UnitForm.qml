import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0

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
                    text: strovel.unitList.mainUnitConnected ? strovel.unitList.mainUnitName : qsTr("No unit connected")
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    visible: strovel.projects.inProjectMode
                    text: qsTr("Project: ") + strovel.projects.projectName
                    elide: Text.ElideRight
                }
            }
        }

        // The project, the connected main unit or the connect page; the unit page is made
        // for one connected unit.
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool inProject: strovel.projects.inProjectMode
            readonly property bool unitConnected: strovel.unitList.mainUnitConnected
            readonly property var mainUnit: strovel.unitList.mainUnit
            property string shownPage: ""
            property var shownUnit
            // Reads the unit list itself: the properties above may not have followed yet.
            function reload() {
                const unit = strovel.unitList.mainUnit
                const page = strovel.projects.inProjectMode ? "ProjectForm.qml"
                           : strovel.unitList.mainUnitConnected ? "UnitIdentity.qml" : "UnitConnect.qml"
                const showsUnit = page === "UnitIdentity.qml"
                if (page === shownPage && (!showsUnit || unit === shownUnit))
                    return
                shownPage = page
                shownUnit = showsUnit ? unit : undefined
                setSource(Qt.resolvedUrl(page), showsUnit ? { "unit": unit } : {})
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
