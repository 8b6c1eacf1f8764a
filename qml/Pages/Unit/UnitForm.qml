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
                    text: strovel.unitList.mainUnit !== null ? strovel.unitList.mainUnit.unitName : qsTr("No unit connected")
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
            readonly property var connectedUnit: strovel.unitList.mainUnit !== null
                                                 && strovel.unitList.mainUnit.connectedToUnit
                                                 ? strovel.unitList.mainUnit : null
            property string shownPage: ""
            property var shownUnit: null
            function reload() {
                const page = inProject ? "ProjectForm.qml" : connectedUnit !== null ? "UnitIdentity.qml" : "UnitConnect.qml"
                const unit = page === "UnitIdentity.qml" ? connectedUnit : null
                if (page === shownPage && unit === shownUnit)
                    return
                shownPage = page
                shownUnit = unit
                setSource(Qt.resolvedUrl(page), unit !== null ? { "unit": unit } : {})
            }
            onInProjectChanged: reload()
            onConnectedUnitChanged: reload()
            Component.onCompleted: reload()
        }
    }
}
