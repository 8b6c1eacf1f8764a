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

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: strovel.projects.inProjectMode ? projectPage
                             : (strovel.unitList.mainUnit !== null && strovel.unitList.mainUnit.connectedToUnit ? identityPage
                                                                                            : connectPage)
        }
    }

    Component {
        id: connectPage
        UnitConnect {
        }
    }
    Component {
        id: identityPage
        UnitIdentity {
            unit: strovel.unitList.mainUnit
        }
    }
    Component {
        id: projectPage
        ProjectForm {
        }
    }
}
