// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's clock beside the PC's, the clock set, the unit's time zone from its own zone
// lists, its NTP servers and switch and its last NTP attempt.
Pane {
    id: clockPage
    objectName: "clockPage"

    required property UnitManager unit
    // The clock page's model (cClockPage).
    required property ClockPageModel model
    readonly property var ntp: model.ntp
    readonly property var clock: model.clock

    padding: Theme.panelGap
    background: null

    Loader {
        anchors.fill: parent
        sourceComponent: clockContent
    }

    Component {
        id: clockContent

        Item {
            id: content

            readonly property var ntp: clockPage.ntp
            readonly property var clock: clockPage.clock
            readonly property string serverRule: qsTr("NTP server names may only contain letters, digits, '.', ':' and '-'")
            readonly property bool serversValid: ntp.isValidServerName(server1.text) && ntp.isValidServerName(server2.text)
                                                 && ntp.isValidServerName(server3.text)

            function pad(value, width) {
                let text = String(value)
                while (text.length < width)
                    text = "0" + text
                return text
            }
            function showUnitTime() {
                dateEdit.text = pad(clock.year, 4) + "-" + pad(clock.month, 2) + "-" + pad(clock.day, 2)
                timeEdit.text = pad(clock.hour, 2) + ":" + pad(clock.minute, 2) + ":" + pad(clock.second, 2)
            }
            function showServers() {
                server1.text = ntp.server1
                server2.text = ntp.server2
                server3.text = ntp.server3
            }

            // Polled five times a second while the page shows.
            Binding {
                target: content.clock
                property: "liveUpdatesActive"
                value: clockPage.visible
            }
            Connections {
                target: content.ntp
                function onServersChanged() { content.showServers() }
            }
            Component.onCompleted: {
                showUnitTime()
                showServers()
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 12

                GridLayout {
                    columns: 3
                    columnSpacing: 16

                    Label { text: "" }
                    Label { text: qsTr("Local"); font.bold: true }
                    Label { text: qsTr("UTC"); font.bold: true }
                    Label { text: qsTr("Unit") }
                    Label {
                        objectName: "unitTimeText"
                        text: content.clock.unitTimeString
                    }
                    Label {
                        objectName: "unitUTCTimeText"
                        text: content.clock.unitUTCTimeString
                    }
                    Label { text: qsTr("PC") }
                    Label {
                        objectName: "pcTimeText"
                        text: content.clock.localTimeString
                    }
                    Label {
                        objectName: "pcUTCTimeText"
                        text: content.clock.localUTCTimeString
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ColumnLayout {
                        id: settings
                        anchors.fill: parent
                        spacing: 12

                        RowLayout {
                            spacing: 8
                            Label { text: qsTr("Unit date and time (in its zone)") }
                            TextField {
                                id: dateEdit
                                objectName: "clockDateEdit"
                                inputMask: "9999-99-99"
                                Layout.preferredWidth: 120
                            }
                            TextField {
                                id: timeEdit
                                objectName: "clockTimeEdit"
                                inputMask: "99:99:99"
                                Layout.preferredWidth: 100
                            }
                            Button {
                                objectName: "clockSet"
                                text: qsTr("Set")
                                onClicked: {
                                    const d = dateEdit.text.split("-")
                                    const t = timeEdit.text.split(":")
                                    content.clock.setUnitDateTimeTZ(Number(d[0]), Number(d[1]), Number(d[2]),
                                                                    Number(t[0]), Number(t[1]), Number(t[2]))
                                }
                            }
                            Button {
                                objectName: "clockPlusHour"
                                text: qsTr("+1 h")
                                onClicked: content.clock.adjustUnitTimeByHours(1)
                            }
                            Button {
                                objectName: "clockMinusHour"
                                text: qsTr("-1 h")
                                onClicked: content.clock.adjustUnitTimeByHours(-1)
                            }
                            Button {
                                text: qsTr("Show unit time")
                                onClicked: content.showUnitTime()
                            }
                        }

                        RowLayout {
                            spacing: 8
                            Label { text: qsTr("Time zone") }
                            ComboBox {
                                objectName: "zoneFirstLevel"
                                Layout.preferredWidth: 200
                                model: content.ntp.firstLevelZones
                                currentIndex: content.ntp.firstLevelZoneSelected
                                onActivated: (index) => { content.ntp.firstLevelZoneSelected = index }
                            }
                            ComboBox {
                                objectName: "zoneSecondLevel"
                                Layout.preferredWidth: 200
                                visible: content.ntp.secondLevelZonesVisible && content.ntp.secondLevelZonesUseCombo
                                model: content.ntp.secondLevelZones
                                currentIndex: content.ntp.secondLevelZoneSelected
                                onActivated: (index) => { content.ntp.secondLevelZoneSelected = index }
                            }
                            Button {
                                objectName: "zoneSecondLevelButton"
                                Layout.preferredWidth: 200
                                visible: content.ntp.secondLevelZonesVisible && !content.ntp.secondLevelZonesUseCombo
                                text: content.ntp.secondLevelZoneString
                                onClicked: zonePopup.openSelection(content.ntp.createSecondLevelZoneGridSelection())
                            }
                            ComboBox {
                                objectName: "zoneThirdLevel"
                                Layout.preferredWidth: 200
                                visible: content.ntp.thirdLevelZonesVisible
                                model: content.ntp.thirdLevelZones
                                currentIndex: content.ntp.thirdLevelZoneSelected
                                onActivated: (index) => { content.ntp.thirdLevelZoneSelected = index }
                            }
                        }
                        RowLayout {
                            spacing: 8
                            Label {
                                objectName: "unitTimeZone"
                                text: qsTr("Unit zone: %1").arg(content.ntp.timeZone)
                            }
                            Label {
                                objectName: "timeZonePending"
                                visible: content.ntp.timeZoneChangesPending
                                text: qsTr("(not applied)")
                                color: "orange"
                            }
                        }

                        RowLayout {
                            spacing: 8
                            Label { text: qsTr("NTP servers") }
                            TextField {
                                id: server1
                                objectName: "ntpServer1"
                                maximumLength: 64
                                Layout.preferredWidth: 180
                            }
                            TextField {
                                id: server2
                                objectName: "ntpServer2"
                                maximumLength: 64
                                Layout.preferredWidth: 180
                            }
                            TextField {
                                id: server3
                                objectName: "ntpServer3"
                                maximumLength: 64
                                Layout.preferredWidth: 180
                            }
                            Switch {
                                objectName: "ntpEnabled"
                                text: qsTr("NTP")
                                checked: content.ntp.ntpEnabled
                                enabled: content.ntp.ntpConfigured && !content.ntp.invalidTimeZoneChangesPending
                                onToggled: content.ntp.ntpEnabled = checked
                            }
                        }
                        Label {
                            objectName: "ntpServerError"
                            visible: !content.serversValid
                            text: content.serverRule
                            color: "orange"
                        }
                        RowLayout {
                            spacing: 8
                            Button {
                                objectName: "ntpApply"
                                text: qsTr("Apply")
                                enabled: content.serversValid
                                onClicked: content.ntp.applyNTPChanges(server1.text, server2.text, server3.text)
                            }
                            Button {
                                objectName: "ntpRevert"
                                text: qsTr("Revert")
                                onClicked: {
                                    content.ntp.revertUIToCurrentSetting()
                                    content.showServers()
                                }
                            }
                            Button {
                                objectName: "ntpTryNow"
                                text: qsTr("Try NTP Now")
                                enabled: !content.ntp.isAttemptingNTPSync
                                onClicked: content.ntp.forceNTPUpdateAttempt()
                            }
                        }
                        GridLayout {
                            columns: 2
                            columnSpacing: 16
                            Label { text: qsTr("Last NTP attempt") }
                            Label {
                                objectName: "ntpLastAttempt"
                                text: content.ntp.lastAttemptedNTPSyncTime
                            }
                            Label { text: qsTr("Last NTP success") }
                            Label {
                                objectName: "ntpLastSuccess"
                                text: content.ntp.lastSuccessfulNTPSyncTime
                            }
                            Label { text: qsTr("Last NTP error") }
                            Label {
                                objectName: "ntpLastError"
                                text: content.ntp.lastAttemptedNTPSyncSuccess ? "" : content.ntp.lastAttemptedNTPSyncError
                            }
                        }
                        Item {
                            Layout.fillHeight: true
                        }
                    }

                    // The settings are blocked while the user may not change them.
                    PermissionsBlockingArea {
                        objectName: "clockBlocking"
                        anchors.fill: parent
                        permission: 1
                        unitManager: clockPage.unit
                    }
                }
            }

            GridSelectionTabsPopup {
                id: zonePopup
                objectName: "zoneSelectionPopup"
            }
        }
    }
}
