import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0
import VXDrivers 1.0
import "../Inputs"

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
        model: zonesForm.unit !== null ? zonesForm.unit.mirror.zones.zoneChannelBackendsNoRHS : []
        ScrollBar.vertical: ScrollBar {
        }

        delegate: ColumnLayout {
            id: zoneRow

            required property var modelData
            readonly property int zone: modelData !== null ? modelData.channelNumber : -1
            readonly property var faderDriver: modelData !== null ? modelData.faderDriver : null
            readonly property var muteDriver: modelData !== null ? modelData.muteSwitchDriver : null
            readonly property var balanceDriver: modelData !== null ? modelData.balanceDriver : null
            readonly property var delayDriver: modelData !== null ? modelData.delayValueDriver : null
            readonly property var delayBypassDriver: modelData !== null ? modelData.delayBypassDriver : null
            readonly property var meterDriver: modelData !== null ? modelData.meterDriver : null
            readonly property var rhsMeterDriver: modelData !== null ? modelData.rhsMeterDriver : null

            width: zoneList.width - Theme.panelGap
            spacing: Theme.minorSpacing

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.majorSpacing

                Label {
                    objectName: "zoneNumberedName" + zoneRow.zone
                    Layout.preferredWidth: 140
                    text: zoneRow.modelData !== null ? zoneRow.modelData.numberedName : ""
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "zoneColour" + zoneRow.zone
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    radius: 4
                    color: zoneRow.modelData !== null ? zoneRow.modelData.colour : "transparent"
                    border.color: Theme.tftActiveColour
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (zoneRow.modelData !== null)
                                zoneRow.modelData.colourIndex = (zoneRow.modelData.colourIndex + 1) % 8
                        }
                    }
                }
                TextField {
                    objectName: "zoneName" + zoneRow.zone
                    Layout.preferredWidth: 180
                    text: zoneRow.modelData !== null ? zoneRow.modelData.name : ""
                    selectByMouse: true
                    onEditingFinished: {
                        if (zoneRow.modelData !== null && text !== zoneRow.modelData.name)
                            zoneRow.modelData.name = text
                    }
                    // Several lines name this zone and the ones after it.
                    Keys.onPressed: (event) => {
                        if (event.matches(StandardKey.Paste) && zoneRow.modelData !== null) {
                            pasteBuffer.text = ""
                            pasteBuffer.paste()
                            if (pasteBuffer.text.indexOf("\n") >= 0) {
                                zoneRow.modelData.pasteMultiple(pasteBuffer.text)
                                event.accepted = true
                            }
                        }
                    }
                    TextEdit {
                        id: pasteBuffer
                        visible: false
                    }
                }
                VoskerSlider {
                    objectName: "zoneFader" + zoneRow.zone
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    networkValue: zoneRow.faderDriver !== null ? zoneRow.faderDriver.networkValue : 0
                    min: zoneRow.faderDriver !== null ? zoneRow.faderDriver.min : 0
                    max: zoneRow.faderDriver !== null ? zoneRow.faderDriver.max : 1
                    zeroAtMin: zoneRow.faderDriver !== null && zoneRow.faderDriver.zeroAtMin
                    enabled: zoneRow.faderDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (zoneRow.faderDriver !== null)
                            zoneRow.faderDriver.networkValue = word
                    }
                }
                VoskerValueEdit {
                    objectName: "zoneFaderEdit" + zoneRow.zone
                    Layout.fillWidth: false
                    Layout.preferredWidth: 100
                    driver: zoneRow.faderDriver
                    format: zonesForm.faderFormat
                }
                VoskerSlider {
                    objectName: "zoneBalance" + zoneRow.zone
                    Layout.preferredWidth: 100
                    networkValue: zoneRow.balanceDriver !== null ? zoneRow.balanceDriver.networkValue : 0
                    min: zoneRow.balanceDriver !== null ? zoneRow.balanceDriver.min : 0
                    max: zoneRow.balanceDriver !== null ? zoneRow.balanceDriver.max : 1
                    enabled: zoneRow.balanceDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (zoneRow.balanceDriver !== null)
                            zoneRow.balanceDriver.networkValue = word
                    }
                }
                Label {
                    objectName: "zoneBalanceText" + zoneRow.zone
                    Layout.preferredWidth: 40
                    text: zoneRow.balanceDriver !== null ? (zoneRow.balanceDriver.networkValue - 37).toString() : ""
                }
                VoskerToggleButton {
                    objectName: "zoneMute" + zoneRow.zone
                    text: qsTr("Mute")
                    value: zoneRow.muteDriver !== null && zoneRow.muteDriver.value
                    enabled: zoneRow.muteDriver !== null
                    onValueEdited: (on) => {
                        if (zoneRow.muteDriver !== null)
                            zoneRow.muteDriver.value = on
                    }
                }
                VoskerSlider {
                    objectName: "zoneDelay" + zoneRow.zone
                    Layout.preferredWidth: 100
                    networkValue: zoneRow.delayDriver !== null ? zoneRow.delayDriver.networkValue : 0
                    min: zoneRow.delayDriver !== null ? zoneRow.delayDriver.min : 0
                    max: zoneRow.delayDriver !== null ? zoneRow.delayDriver.max : 1
                    enabled: zoneRow.delayDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (zoneRow.delayDriver !== null)
                            zoneRow.delayDriver.networkValue = word
                    }
                }
                VoskerToggleButton {
                    objectName: "zoneDelayBypass" + zoneRow.zone
                    text: qsTr("Byp")
                    value: zoneRow.delayBypassDriver !== null && zoneRow.delayBypassDriver.value
                    enabled: zoneRow.delayBypassDriver !== null
                    onValueEdited: (on) => {
                        if (zoneRow.delayBypassDriver !== null)
                            zoneRow.delayBypassDriver.value = on
                    }
                }
                // Post-fader level of the zone, and of its right half for a pair.
                Column {
                    spacing: 2
                    Repeater {
                        model: zoneRow.rhsMeterDriver && zoneRow.rhsMeterDriver.valid ? [zoneRow.meterDriver, zoneRow.rhsMeterDriver]
                                                               : [zoneRow.meterDriver]
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            objectName: "zoneMeter" + zoneRow.zone + "_" + index
                            width: 80
                            height: 8
                            color: "black"
                            border.color: Theme.tftActiveColour
                            Rectangle {
                                x: 1
                                y: 1
                                height: parent.height - 2
                                width: (parent.width - 2) * (parent.modelData !== null ? parent.modelData.value : 0)
                                color: "#3cb043"
                            }
                        }
                    }
                }
                Button {
                    objectName: "zoneEQ" + zoneRow.zone
                    text: qsTr("EQ")
                    enabled: zoneRow.modelData !== null
                    onClicked: {
                        eqPopup.channel = zoneRow.modelData
                        eqPopup.open()
                    }
                }
                Button {
                    objectName: "zoneDyn" + zoneRow.zone
                    text: qsTr("Dyn")
                    enabled: zoneRow.modelData !== null && zoneRow.modelData.compressorBackend !== null
                    onClicked: {
                        dynamicsPopup.zone = zoneRow.modelData
                        dynamicsPopup.open()
                    }
                }
                Button {
                    objectName: "zoneSources" + zoneRow.zone
                    text: qsTr("Sources")
                    enabled: zoneRow.modelData !== null && zoneRow.modelData.sourceSelector !== null
                    onClicked: {
                        sourcesPopup.zone = zoneRow.modelData
                        sourcesPopup.open()
                    }
                }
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
                    model: zonesForm.unit !== null ? zonesForm.unit.mirror.unitNumberOfExpanderReturns : 0
                    delegate: RowLayout {
                        id: returnRow
                        required property int index
                        readonly property var crosspoint: zonesForm.unit !== null && zoneRow.zone >= 0
                                                          ? zonesForm.unit.mirror.zones.zoneExpanderCrossBackend(zoneRow.zone, index) : null
                        readonly property var assignDriver: crosspoint !== null ? crosspoint.assignSwitchDriver : null
                        readonly property var faderDriver: crosspoint !== null ? crosspoint.faderDriver : null
                        readonly property var muteDriver: crosspoint !== null ? crosspoint.muteSwitchDriver : null
                        spacing: 2
                        VoskerToggleButton {
                            objectName: "zoneReturnAssign" + zoneRow.zone + "_" + returnRow.index
                            text: returnRow.crosspoint !== null ? returnRow.crosspoint.name : ""
                            value: returnRow.assignDriver !== null && returnRow.assignDriver.value
                            enabled: returnRow.assignDriver !== null
                            onValueEdited: (on) => {
                                if (returnRow.assignDriver !== null)
                                    returnRow.assignDriver.value = on
                            }
                        }
                        VoskerSlider {
                            objectName: "zoneReturnFader" + zoneRow.zone + "_" + returnRow.index
                            Layout.preferredWidth: 90
                            visible: returnRow.faderDriver !== null
                            networkValue: returnRow.faderDriver !== null ? returnRow.faderDriver.networkValue : 0
                            min: returnRow.faderDriver !== null ? returnRow.faderDriver.min : 0
                            max: returnRow.faderDriver !== null ? returnRow.faderDriver.max : 1
                            zeroAtMin: true
                            onNetworkValueEdited: (word) => {
                                if (returnRow.faderDriver !== null)
                                    returnRow.faderDriver.networkValue = word
                            }
                        }
                        VoskerToggleButton {
                            objectName: "zoneReturnMute" + zoneRow.zone + "_" + returnRow.index
                            text: qsTr("M")
                            visible: returnRow.muteDriver !== null
                            value: returnRow.muteDriver !== null && returnRow.muteDriver.value
                            onValueEdited: (on) => {
                                if (returnRow.muteDriver !== null)
                                    returnRow.muteDriver.value = on
                            }
                        }
                    }
                }
            }
        }
    }

    // One zone's EQ page over the list.
    Popup {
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
    Popup {
        id: sourcesPopup
        objectName: "zoneSourcesPopup"
        property var zone: null
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.8
        height: parent.height * 0.8
        padding: 0
        onClosed: zone = null
        contentItem: SourceSelectorPanel {
            selector: sourcesPopup.zone !== null ? sourcesPopup.zone.sourceSelector : null
        }
    }

    // The zone's compressor and limiter.
    Popup {
        id: dynamicsPopup
        objectName: "zoneDynamicsPopup"
        property var zone: null
        readonly property var compressor: zone !== null ? zone.compressorBackend : null
        readonly property var limiter: zone !== null ? zone.limiterBackend : null
        modal: true
        anchors.centerIn: parent
        padding: Theme.majorSpacing
        onClosed: zone = null

        contentItem: GridLayout {
            columns: 3
            columnSpacing: Theme.majorSpacing

            Label {
                Layout.columnSpan: 3
                text: dynamicsPopup.zone !== null ? qsTr("Dynamics: %1").arg(dynamicsPopup.zone.numberedName) : ""
            }
            Repeater {
                model: [
                    { "name": "compThreshold", "label": qsTr("Comp Threshold"),
                      "driver": dynamicsPopup.compressor !== null ? dynamicsPopup.compressor.thresholdDriver : null },
                    { "name": "compRatio", "label": qsTr("Comp Ratio"),
                      "driver": dynamicsPopup.compressor !== null ? dynamicsPopup.compressor.ratioDriver : null },
                    { "name": "limiterThreshold", "label": qsTr("Limiter Threshold"),
                      "driver": dynamicsPopup.limiter !== null ? dynamicsPopup.limiter.thresholdDriver : null },
                    { "name": "limiterAttack", "label": qsTr("Limiter Attack"),
                      "driver": dynamicsPopup.limiter !== null ? dynamicsPopup.limiter.attackDriver : null },
                    { "name": "limiterRelease", "label": qsTr("Limiter Release"),
                      "driver": dynamicsPopup.limiter !== null ? dynamicsPopup.limiter.releaseDriver : null }
                ]
                delegate: RowLayout {
                    required property var modelData
                    Layout.columnSpan: 3
                    Label {
                        Layout.preferredWidth: 140
                        text: parent.modelData.label
                    }
                    VoskerSlider {
                        objectName: parent.modelData.name
                        Layout.preferredWidth: 240
                        networkValue: parent.modelData.driver !== null ? parent.modelData.driver.valueUWORD : 0
                        min: parent.modelData.driver !== null ? parent.modelData.driver.min : 0
                        max: parent.modelData.driver !== null ? parent.modelData.driver.max : 1
                        enabled: parent.modelData.driver !== null
                        onNetworkValueEdited: (word) => {
                            if (parent.modelData.driver !== null)
                                parent.modelData.driver.valueUWORD = word
                        }
                    }
                }
            }
            VoskerToggleButton {
                objectName: "compBypass"
                text: qsTr("Comp Bypass")
                value: dynamicsPopup.compressor !== null && dynamicsPopup.compressor.bypassDriver.value
                enabled: dynamicsPopup.compressor !== null
                onValueEdited: (on) => {
                    if (dynamicsPopup.compressor !== null)
                        dynamicsPopup.compressor.bypassDriver.value = on
                }
            }
            VoskerToggleButton {
                objectName: "limiterBypass"
                text: qsTr("Limiter Bypass")
                value: dynamicsPopup.limiter !== null && dynamicsPopup.limiter.bypassDriver.value
                enabled: dynamicsPopup.limiter !== null
                onValueEdited: (on) => {
                    if (dynamicsPopup.limiter !== null)
                        dynamicsPopup.limiter.bypassDriver.value = on
                }
            }
        }
    }
}
