// Lint exceptions: the zone list is an object list (QList<QObject*>), which the module's type
// information cannot describe; its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The connected unit's zones of the configured layout: name (several pasted at once),
// colour, fader, balance, mute, delay, meters and the zone's EQ, dynamics and sources.
Pane {
    id: zonesForm
    objectName: "zonesPage"

    required property UnitManager unit
    // The unit's zones (cZonesPage).
    required property ZonesPage model

    padding: 0
    background: null

    readonly property VXCCFormat faderFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    StripList {
        id: zoneList
        objectName: "zoneList"
        anchors.fill: parent
        model: zonesForm.model.zoneChannelBackendsNoRHS

        delegate: ChannelStrip {
            id: zoneRow

            required property var modelData
            readonly property int zone: modelData.channelNumber

            width: zoneList.contentWidth
            frozenX: zoneList.contentX
            onImplicitWidthChanged: zoneList.stripMade(implicitWidth)
            Component.onCompleted: zoneList.stripMade(implicitWidth)

            channel: modelData
            faderFormat: zonesForm.faderFormat
            labelText: modelData.numberedName
            labelName: "zoneNumberedName" + zone
            labelWidth: 140
            labelAlignment: Text.AlignLeft
            nameText: modelData.name
            nameWidth: 180
            pastesNames: true
            showsRhsMeter: true
            meterHeight: 8
            names: ({
                colour: "zoneColour" + zone,
                name: "zoneName" + zone,
                delay: "zoneDelay" + zone,
                delayBypass: "zoneDelayBypass" + zone,
                meter: "zoneMeter" + zone + "_0",
                meterLevel: "",
                meterPeak: "",
                rhsMeter: "zoneMeter" + zone + "_1",
                fader: "zoneFader" + zone,
                faderEdit: "zoneFaderEdit" + zone,
                eq: "zoneEQ" + zone,
                dyn: "zoneDyn" + zone,
                library: "zoneLibrary" + zone,
                mute: "zoneMute" + zone
            })
            onColourClicked: modelData.colourIndex = (modelData.colourIndex + 1) % 8
            onNameEdited: (text) => {
                if (text !== modelData.name)
                    modelData.name = text
            }
            onEqClicked: {
                eqPopup.channel = modelData
                eqPopup.open()
            }
            onDynClicked: {
                dynamicsPopup.zone = modelData
                dynamicsPopup.open()
            }
            onLibraryClicked: {
                libraryWindow.inputChannel = null
                libraryWindow.zoneChannel = modelData
                libraryWindow.open()
            }

            afterFader: [
                StripSlider {
                    sliderName: "zoneBalance" + zoneRow.zone
                    label: qsTr("Balance")
                    sliderWidth: 100
                    format: zonesForm.faderFormat
                    param: zoneRow.modelData.balanceDriver
                    // Left of centre below zero.
                    valueText: (zoneRow.modelData.balanceDriver.networkValue - 37).toString()
                }
            ]
            trailing: [
                Button {
                    objectName: "zoneSources" + zoneRow.zone
                    text: qsTr("Sources")
                    onClicked: {
                        sourcesPopup.zone = zoneRow.modelData
                        sourcesPopup.open()
                    }
                }
            ]
            // The expander returns into this zone, while the unit has them: assign, then
            // level and mute once made.
            below: [
                GridLayout {
                    visible: zonesForm.model.hasExpanderReturns
                    columns: 6
                    columnSpacing: Theme.majorSpacing
                    rowSpacing: 0
                    Label {
                        Layout.columnSpan: 6
                        text: qsTr("Expander returns")
                        font.pixelSize: 13
                        opacity: 0.8
                    }
                    Repeater {
                        model: zonesForm.model.hasExpanderReturns
                               ? zonesForm.model.crosspointsOfZone(zoneRow.zone) : []
                        delegate: RowLayout {
                            id: returnRow
                            required property var modelData
                            required property int index
                            spacing: 2
                            HandleToggle {
                                objectName: "zoneReturnAssign" + zoneRow.zone + "_" + returnRow.index
                                text: returnRow.modelData.name
                                param: returnRow.modelData.assignSwitchDriver
                            }
                            StripSlider {
                                sliderName: "zoneReturnFader" + zoneRow.zone + "_" + returnRow.index
                                label: qsTr("Level")
                                sliderWidth: 90
                                format: zonesForm.faderFormat
                                visible: returnRow.modelData.faderDriver.valid
                                param: returnRow.modelData.faderDriver
                            }
                            HandleToggle {
                                objectName: "zoneReturnMute" + zoneRow.zone + "_" + returnRow.index
                                text: qsTr("M")
                                visible: returnRow.modelData.muteSwitchDriver.valid
                                param: returnRow.modelData.muteSwitchDriver
                            }
                        }
                    }
                },
                // The channels routed to this zone (name over colour, meter, level and mute),
                // after the button of the popup that picks them.
                RowLayout {
                    spacing: Theme.majorSpacing
                    Button {
                        objectName: "zoneMixRouting" + zoneRow.zone
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("Mix")
                        focusPolicy: Qt.NoFocus
                        onClicked: mixRoutingPopup.openSelection(zoneRow.modelData.createMixRoutingGridSelection())
                    }
                    GridLayout {
                        visible: zoneRow.modelData.activeCrosspoints.length > 0
                        columns: 6
                        columnSpacing: Theme.majorSpacing
                        rowSpacing: Theme.minorSpacing
                        Repeater {
                            model: zoneRow.modelData.activeCrosspoints
                            delegate: ColumnLayout {
                                id: crosspointRow
                                required property var modelData
                                required property int index
                                objectName: "zoneXpoint" + zoneRow.zone + "_" + index
                                spacing: 2
                                Label {
                                    text: crosspointRow.modelData.name
                                    font.pixelSize: 13
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 4
                                    color: crosspointRow.modelData.colour
                                }
                                MeterBar {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 6
                                    visible: crosspointRow.modelData.meterDriver !== null
                                    param: crosspointRow.modelData.meterDriver
                                }
                                RowLayout {
                                    spacing: 2
                                    StripSlider {
                                        sliderName: "zoneXpointFader" + zoneRow.zone + "_" + crosspointRow.index
                                        label: qsTr("Level")
                                        sliderWidth: 90
                                        format: zonesForm.faderFormat
                                        visible: crosspointRow.modelData.faderDriver.valid
                                        param: crosspointRow.modelData.faderDriver
                                    }
                                    HandleToggle {
                                        objectName: "zoneXpointMute" + zoneRow.zone + "_" + crosspointRow.index
                                        text: qsTr("M")
                                        visible: crosspointRow.modelData.muteSwitchDriver.valid
                                        param: crosspointRow.modelData.muteSwitchDriver
                                    }
                                }
                            }
                        }
                    }
                }
            ]
        }
    }

    // One zone's compressor and limiter settings.
    component ZoneDynamics: GridLayout {
        id: zoneDynamics
        required property ZoneChannelBackend zone
        readonly property CompressorBackend compressor: zoneDynamics.zone.compressorBackend
        readonly property LimiterBackend limiter: zoneDynamics.zone.limiterBackend
        readonly property VXCCFormat gainFormat: VXCCFormat {
            vxCCType: VXCCFormat.GAIN_OFFSET_DB
            decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
        }
        readonly property VXCCFormat timeFormat: VXCCFormat {
            vxCCType: VXCCFormat.TIME_SEC
        }
        columns: 3
        columnSpacing: Theme.majorSpacing

        Label {
            Layout.columnSpan: 3
            text: qsTr("Dynamics: %1").arg(zoneDynamics.zone.numberedName)
        }
        Repeater {
            model: [
                { "name": "compThreshold", "label": qsTr("Comp Threshold"), "handle": zoneDynamics.compressor.thresholdDriver,
                  "format": zoneDynamics.gainFormat },
                { "name": "compRatio", "label": qsTr("Comp Ratio"), "handle": zoneDynamics.compressor.ratioDriver,
                  "format": null },
                { "name": "limiterThreshold", "label": qsTr("Limiter Threshold"), "handle": zoneDynamics.limiter.thresholdDriver,
                  "format": zoneDynamics.gainFormat },
                { "name": "limiterAttack", "label": qsTr("Limiter Attack"), "handle": zoneDynamics.limiter.attackDriver,
                  "format": zoneDynamics.timeFormat },
                { "name": "limiterRelease", "label": qsTr("Limiter Release"), "handle": zoneDynamics.limiter.releaseDriver,
                  "format": zoneDynamics.timeFormat }
            ]
            delegate: RowLayout {
                id: dynamicsRow
                required property var modelData
                Layout.columnSpan: 3
                Layout.fillWidth: true
                Label {
                    Layout.preferredWidth: 200
                    text: dynamicsRow.modelData.label
                }
                HandleSlider {
                    objectName: dynamicsRow.modelData.name
                    Layout.fillWidth: true
                    Layout.minimumWidth: 200
                    param: dynamicsRow.modelData.handle
                }
                Label {
                    objectName: dynamicsRow.modelData.name + "Value"
                    Layout.preferredWidth: 100
                    horizontalAlignment: Text.AlignRight
                    // The ratio's index changes with the handle; the backend reads it.
                    text: dynamicsRow.modelData.name === "compRatio"
                          ? (dynamicsRow.modelData.handle.networkValue >= 40
                             ? qsTr("Infinity") : zoneDynamics.compressor.actualRatio().toFixed(2) + " : 1")
                          : dynamicsRow.modelData.format.interpretValue(dynamicsRow.modelData.handle.networkValue, 1.0)
                            + dynamicsRow.modelData.format.interpretUnits(dynamicsRow.modelData.handle.networkValue, 1.0)
                }
            }
        }
        HandleToggle {
            objectName: "compBypass"
            text: qsTr("Comp Bypass")
            param: zoneDynamics.compressor.bypassDriver
        }
        HandleToggle {
            objectName: "limiterBypass"
            text: qsTr("Limiter Bypass")
            param: zoneDynamics.limiter.bypassDriver
        }
    }

    // One zone's EQ page over the list.
    PanelPopup {
        id: eqPopup
        objectName: "zoneEQPopup"
        title: qsTr("Zone EQ")
        property var channel
        // The page is made from the start of opening to the start of closing.
        property bool showing: false
        onAboutToShow: showing = true
        onAboutToHide: showing = false
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.96
        height: parent.height * 0.96
        padding: 0
        contentItem: Loader {
            active: eqPopup.showing
            sourceComponent: InputEQPage {
                channel: eqPopup.channel
            }
        }
    }

    // The zone's source selector.
    PanelPopup {
        id: sourcesPopup
        objectName: "zoneSourcesPopup"
        title: qsTr("Zone sources")
        property var zone
        property bool showing: false
        onAboutToShow: showing = true
        onAboutToHide: showing = false
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.8
        height: parent.height * 0.8
        padding: 0
        contentItem: Loader {
            active: sourcesPopup.showing
            sourceComponent: SourceSelectorPanel {
                selector: sourcesPopup.zone.sourceSelector
            }
        }
    }

    // The zone's compressor and limiter.
    PanelPopup {
        id: dynamicsPopup
        objectName: "zoneDynamicsPopup"
        title: qsTr("Zone dynamics")
        property var zone
        property bool showing: false
        onAboutToShow: showing = true
        onAboutToHide: showing = false
        modal: true
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 640)
        height: Math.min(parent.height - 40, 480)
        padding: Theme.majorSpacing
        // The style's own background needs layer effects, which not every renderer draws.
        background: Pane {
        }
        contentItem: Loader {
            active: dynamicsPopup.showing
            sourceComponent: ZoneDynamics {
                zone: dynamicsPopup.zone
            }
        }
    }

    // The unit's objects are going.
    Connections {
        target: zonesForm.unit.mirror
        function onClosePopups() {
            eqPopup.close()
            sourcesPopup.close()
            dynamicsPopup.close()
            mixRoutingPopup.close()
            libraryWindow.close()
        }
    }

    // "Channels Routed to ...": the inputs, zones and returns a zone mixes.
    GridSelectionTabsPopup {
        id: mixRoutingPopup
        objectName: "zoneMixRoutingPopup"
    }

    LibraryWindow {
        id: libraryWindow
    }
}
