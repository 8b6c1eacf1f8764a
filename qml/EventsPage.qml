// Lint exceptions: the event lists are object lists (QList<QObject*>), which the module's type
// information cannot describe; its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// The events of the PC and of the main unit, newest first; hiding the events logged so
// far and exporting every event to a text file.
Pane {
    id: eventsPage
    objectName: "eventsPage"

    readonly property var unit: Strovel.unitList.hasMainUnit ? Strovel.unitList.mainUnit : null

    // Scrolls the PC's or the main unit's list to its latest error (or notification).
    function showLatest(isError, isUnit) {
        const view = isUnit ? unitEventList : pcEventList
        const events = view.events
        for (let k = events.length - 1; k >= 0; --k) {
            if (isError ? events[k].error : events[k].notification) {
                const row = events.length - 1 - k
                view.currentIndex = row
                view.positionViewAtIndex(row, ListView.Center)
                return
            }
        }
    }

    // Writes every event to the file at url, the program busy meanwhile.
    function exportTo(url) {
        Strovel.isBusy = true
        exportTimer.location = url
        exportTimer.start()
    }

    padding: Theme.panelGap
    background: null

    Timer {
        id: exportTimer
        property url location
        interval: 50
        onTriggered: Strovel.writeEventLogs(location)
    }

    FileDialog {
        id: exportDialog
        objectName: "exportEventsDialog"
        title: qsTr("Export Event Logs")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Text files (*.txt)")]
        onAccepted: eventsPage.exportTo(selectedFile)
    }

    component EventList: ListView {
        id: list
        required property var events

        clip: true
        model: events.length
        highlightMoveDuration: 0
        highlight: Component {
            Rectangle {
                width: list.width
                color: Theme.listItem.selectedColour
                opacity: 0.4
            }
        }
        ScrollBar.vertical: ScrollBar {
        }

        delegate: Component {
            RowLayout {
                id: row
                required property int index
                readonly property var event: list.events[list.events.length - 1 - index]

                width: list.width
                spacing: 12
                opacity: row.event.old ? 0.5 : 1.0

                Label {
                    text: Qt.formatDateTime(row.event.date, "dd/MM/yyyy hh:mm:ss")
                    font.family: "monospace"
                }
                Label {
                    Layout.preferredWidth: 120
                    text: row.event.error ? qsTr("Error") : row.event.notification ? qsTr("Notification")
                                                                                  : row.event.level === 3 ? qsTr("Diagnostic")
                                                                                                          : qsTr("History")
                    color: row.event.error ? Theme.ledColours.red
                                           : row.event.notification ? Theme.ledColours.yellow : palette.text
                }
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: row.event.text
                    color: row.event.error ? Theme.ledColours.red
                                           : row.event.notification ? Theme.ledColours.yellow : palette.text
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "suppressOldEventsButton"
                text: qsTr("Hide Old Events")
                onClicked: Strovel.suppressOldEvents()
            }
            Button {
                objectName: "exportEventsButton"
                text: qsTr("Export...")
                onClicked: exportDialog.open()
            }
            Item {
                Layout.fillWidth: true
            }
        }

        Label {
            text: qsTr("Strovel Events")
            font.bold: true
        }
        EventList {
            id: pcEventList
            objectName: "pcEventList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            events: Strovel.eventLog.eventLogLocal
        }

        Label {
            text: eventsPage.unit ? qsTr("Unit '%1' Events").arg(eventsPage.unit.unitName) : qsTr("Unit Events")
            font.bold: true
        }
        EventList {
            id: unitEventList
            objectName: "unitEventList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            events: eventsPage.unit ? eventsPage.unit.eventLogUnit : []
        }
    }
}
