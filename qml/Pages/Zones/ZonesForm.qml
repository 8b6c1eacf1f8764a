import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VXDrivers 1.0
import "../Inputs"
import "../../Components"

// The connected unit's zones of the configured layout: name (several pasted at once),
// colour, fader, balance, mute, delay, meters and the zone's EQ, dynamics and sources.
Pane {
    id: zonesForm
    objectName: "zonesPage"

    required property var unit

    padding: 0
    background: null

    readonly property VXCCFormat faderFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    ListView {
        id: zoneList
        objectName: "zoneList"
        anchors.fill: parent
        clip: true
        spacing: Theme.minorSpacing
        model: zonesForm.unit.mirror.zones.zoneChannelBackendsNoRHS
        ScrollBar.vertical: ScrollBar {
        }

        delegate: ColumnLayout {
            id: zoneRow

            required property var modelData
            readonly property int zone: modelData.channelNumber

            width: zoneList.width - Theme.panelGap
            spacing: Theme.minorSpacing

            ChannelStrip {
                Layout.fillWidth: true
                channel: zoneRow.modelData
                faderFormat: zonesForm.faderFormat
                labelText: zoneRow.modelData.numberedName
                labelName: "zoneNumberedName" + zoneRow.zone
                labelWidth: 140
                labelAlignment: Text.AlignLeft
                nameText: zoneRow.modelData.name
                nameWidth: 180
                pastesNames: true
                showsRhsMeter: true
                meterHeight: 8
                names: ({
                    colour: "zoneColour" + zoneRow.zone,
                    name: "zoneName" + zoneRow.zone,
                    delay: "zoneDelay" + zoneRow.zone,
                    delayBypass: "zoneDelayBypass" + zoneRow.zone,
                    meter: "zoneMeter" + zoneRow.zone + "_0",
                    meterLevel: "",
                    meterPeak: "",
                    rhsMeter: "zoneMeter" + zoneRow.zone + "_1",
                    fader: "zoneFader" + zoneRow.zone,
                    faderEdit: "zoneFaderEdit" + zoneRow.zone,
                    eq: "zoneEQ" + zoneRow.zone,
                    dyn: "zoneDyn" + zoneRow.zone,
                    mute: "zoneMute" + zoneRow.zone
                })
                onColourClicked: zoneRow.modelData.colourIndex = (zoneRow.modelData.colourIndex + 1) % 8
                onNameEdited: (text) => {
                    if (text !== zoneRow.modelData.name)
                        zoneRow.modelData.name = text
                }
                onEqClicked: {
                    eqPopup.channel = zoneRow.modelData
                    eqPopup.open()
                }
                onDynClicked: {
                    dynamicsPopup.zone = zoneRow.modelData
                    dynamicsPopup.open()
                }

                afterFader: [
                    HandleSlider {
                        objectName: "zoneBalance" + zoneRow.zone
                        Layout.preferredWidth: 100
                        param: zoneRow.modelData.balanceDriver
                    },
                    Label {
                        objectName: "zoneBalanceText" + zoneRow.zone
                        Layout.preferredWidth: 40
                        text: (zoneRow.modelData.balanceDriver.networkValue - 37).toString()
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
            }
            // The expander returns into this zone: assign, then level and mute once made.
            Label {
                text: qsTr("Expander returns")
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 6
                columnSpacing: Theme.majorSpacing
                Repeater {
                    model: zonesForm.unit.mirror.zones.crosspointsOfZone(zoneRow.zone)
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
                        HandleSlider {
                            objectName: "zoneReturnFader" + zoneRow.zone + "_" + returnRow.index
                            Layout.preferredWidth: 90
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
            }
        }
    }

    // One zone's compressor and limiter settings.
    component ZoneDynamics: GridLayout {
        id: zoneDynamics
        required property var zone
        readonly property var compressor: zoneDynamics.zone.compressorBackend
        readonly property var limiter: zoneDynamics.zone.limiterBackend
        columns: 3
        columnSpacing: Theme.majorSpacing

        Label {
            Layout.columnSpan: 3
            text: qsTr("Dynamics: %1").arg(zoneDynamics.zone.numberedName)
        }
        Repeater {
            model: [
                { "name": "compThreshold", "label": qsTr("Comp Threshold"), "handle": zoneDynamics.compressor.thresholdDriver },
                { "name": "compRatio", "label": qsTr("Comp Ratio"), "handle": zoneDynamics.compressor.ratioDriver },
                { "name": "limiterThreshold", "label": qsTr("Limiter Threshold"), "handle": zoneDynamics.limiter.thresholdDriver },
                { "name": "limiterAttack", "label": qsTr("Limiter Attack"), "handle": zoneDynamics.limiter.attackDriver },
                { "name": "limiterRelease", "label": qsTr("Limiter Release"), "handle": zoneDynamics.limiter.releaseDriver }
            ]
            delegate: RowLayout {
                id: dynamicsRow
                required property var modelData
                Layout.columnSpan: 3
                Label {
                    Layout.preferredWidth: 140
                    text: dynamicsRow.modelData.label
                }
                HandleSlider {
                    objectName: dynamicsRow.modelData.name
                    Layout.preferredWidth: 240
                    param: dynamicsRow.modelData.handle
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
        property var channel: null
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.96
        height: parent.height * 0.96
        padding: 0
        onClosed: channel = null
        contentItem: Loader {
            active: eqPopup.channel !== null
            sourceComponent: InputEQPage {
                channel: eqPopup.channel
            }
        }
    }

    // The zone's source selector.
    PanelPopup {
        id: sourcesPopup
        objectName: "zoneSourcesPopup"
        property var zone: null
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.8
        height: parent.height * 0.8
        padding: 0
        onClosed: zone = null
        contentItem: Loader {
            active: sourcesPopup.zone !== null
            sourceComponent: SourceSelectorPanel {
                selector: sourcesPopup.zone.sourceSelector
            }
        }
    }

    // The zone's compressor and limiter.
    PanelPopup {
        id: dynamicsPopup
        objectName: "zoneDynamicsPopup"
        property var zone: null
        modal: true
        anchors.centerIn: parent
        padding: Theme.majorSpacing
        onClosed: zone = null

        contentItem: Loader {
            active: dynamicsPopup.zone !== null
            sourceComponent: ZoneDynamics {
                zone: dynamicsPopup.zone
            }
        }
    }
}
