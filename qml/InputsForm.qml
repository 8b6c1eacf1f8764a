import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0
import VXDrivers 1.0

// The connected unit's input channels: name, colour, fader and mute of each, live.
Pane {
    id: inputsForm

    required property var unit

    padding: 0
    background: null

    readonly property VXCCFormat faderFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    ListView {
        id: inputList
        objectName: "inputList"
        anchors.fill: parent
        clip: true
        spacing: Theme.minorSpacing
        model: inputsForm.unit !== null ? inputsForm.unit.inputChannelBackendsNoRHS : []
        ScrollBar.vertical: ScrollBar {
        }

        delegate: RowLayout {
            id: channelRow

            required property var modelData
            required property int index
            readonly property var nameDriver: modelData !== null ? modelData.name : null
            readonly property var colourDriver: modelData !== null ? modelData.colourIndex : null
            readonly property var levelDriver: modelData !== null ? modelData.level : null
            readonly property var muteDriver: modelData !== null ? modelData.mute : null
            readonly property var polarityDriver: modelData !== null ? modelData.polarityDriver : null
            readonly property var trimDriver: modelData !== null ? modelData.trimDriver : null
            readonly property var delayDriver: modelData !== null ? modelData.delayValueDriver : null
            readonly property var delayBypassDriver: modelData !== null ? modelData.delayBypassDriver : null
            readonly property var meterDriver: modelData !== null ? modelData.meterPostFaderDriver : null
            readonly property int channel: modelData !== null ? modelData.channelNumber : -1

            width: inputList.width - Theme.panelGap
            spacing: Theme.majorSpacing

            Label {
                Layout.preferredWidth: 40
                text: channelRow.modelData !== null ? channelRow.modelData.channelNumber + 1 : ""
                horizontalAlignment: Text.AlignRight
            }
            Rectangle {
                objectName: "colourSwatch" + channelRow.index
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 4
                color: channelRow.modelData !== null ? channelRow.modelData.colour : "transparent"
                border.color: Theme.tftActiveColour
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (channelRow.colourDriver !== null)
                            channelRow.colourDriver.value = (channelRow.colourDriver.value + 1) % 8
                    }
                }
            }
            TextField {
                objectName: "channelName" + channelRow.index
                Layout.preferredWidth: 200
                text: channelRow.nameDriver !== null ? channelRow.nameDriver.value : ""
                maximumLength: 31
                selectByMouse: true
                onEditingFinished: {
                    if (channelRow.nameDriver !== null)
                        channelRow.nameDriver.value = text
                }
            }
            Label {
                objectName: "inputSource" + channelRow.index
                Layout.preferredWidth: 150
                text: channelRow.modelData !== null ? channelRow.modelData.sourceString : ""
                elide: Text.ElideRight
            }
            VoskerToggleButton {
                objectName: "inputPolarity" + channelRow.channel
                text: "\u00D8"
                value: channelRow.polarityDriver !== null && channelRow.polarityDriver.value
                enabled: channelRow.polarityDriver !== null
                onValueEdited: (on) => {
                    if (channelRow.polarityDriver !== null)
                        channelRow.polarityDriver.value = on
                }
            }
            VoskerSlider {
                objectName: "inputTrim" + channelRow.channel
                Layout.preferredWidth: 120
                networkValue: channelRow.trimDriver !== null ? channelRow.trimDriver.networkValue : 0
                min: channelRow.trimDriver !== null ? channelRow.trimDriver.min : 0
                max: channelRow.trimDriver !== null ? channelRow.trimDriver.max : 1
                enabled: channelRow.trimDriver !== null
                onNetworkValueEdited: (word) => {
                    if (channelRow.trimDriver !== null)
                        channelRow.trimDriver.networkValue = word
                }
            }
            VoskerValueEdit {
                objectName: "inputTrimEdit" + (channelRow.modelData !== null ? channelRow.modelData.channelNumber + 1 : 0)
                Layout.fillWidth: false
                Layout.preferredWidth: 100
                driver: channelRow.trimDriver
                format: inputsForm.faderFormat
            }
            VoskerSlider {
                objectName: "inputDelay" + channelRow.channel
                Layout.preferredWidth: 120
                networkValue: channelRow.delayDriver !== null ? channelRow.delayDriver.networkValue : 0
                min: channelRow.delayDriver !== null ? channelRow.delayDriver.min : 0
                max: channelRow.delayDriver !== null ? channelRow.delayDriver.max : 1
                enabled: channelRow.delayDriver !== null
                onNetworkValueEdited: (word) => {
                    if (channelRow.delayDriver !== null)
                        channelRow.delayDriver.networkValue = word
                }
            }
            VoskerToggleButton {
                objectName: "inputDelayBypass" + channelRow.channel
                text: qsTr("Byp")
                value: channelRow.delayBypassDriver !== null && channelRow.delayBypassDriver.value
                enabled: channelRow.delayBypassDriver !== null
                onValueEdited: (on) => {
                    if (channelRow.delayBypassDriver !== null)
                        channelRow.delayBypassDriver.value = on
                }
            }
            // Post-fader level and peak, left to right.
            Rectangle {
                objectName: "inputMeter" + channelRow.channel
                Layout.preferredWidth: 80
                Layout.preferredHeight: 12
                color: "black"
                border.color: Theme.tftActiveColour
                Rectangle {
                    objectName: "inputMeterLevel" + channelRow.channel
                    x: 1
                    y: 1
                    height: parent.height - 2
                    width: (parent.width - 2) * (channelRow.meterDriver !== null ? channelRow.meterDriver.value : 0)
                    color: "#3cb043"
                }
                Rectangle {
                    objectName: "inputMeterPeak" + channelRow.channel
                    y: 1
                    height: parent.height - 2
                    width: 2
                    x: 1 + (parent.width - 4) * (channelRow.meterDriver !== null ? channelRow.meterDriver.peak : 0)
                    color: "#e8c000"
                }
            }
            VoskerSlider {
                objectName: "channelFader" + channelRow.index
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                networkValue: channelRow.levelDriver !== null ? channelRow.levelDriver.networkValue : 0
                min: channelRow.levelDriver !== null ? channelRow.levelDriver.min : 0
                max: channelRow.levelDriver !== null ? channelRow.levelDriver.max : 1
                zeroAtMin: channelRow.levelDriver !== null && channelRow.levelDriver.zeroAtMin
                enabled: channelRow.levelDriver !== null
                onNetworkValueEdited: (word) => {
                    if (channelRow.levelDriver !== null)
                        channelRow.levelDriver.networkValue = word
                }
            }
            VoskerValueEdit {
                objectName: "inputFaderEdit" + (channelRow.modelData !== null ? channelRow.modelData.channelNumber + 1 : 0)
                Layout.fillWidth: false
                Layout.preferredWidth: 100
                driver: channelRow.levelDriver
                format: inputsForm.faderFormat
            }
            Button {
                objectName: "channelEQ" + channelRow.index
                text: qsTr("EQ")
                enabled: channelRow.modelData !== null
                onClicked: {
                    eqPopup.channel = channelRow.modelData
                    eqPopup.open()
                }
            }
            VoskerToggleButton {
                objectName: "channelMute" + channelRow.index
                text: qsTr("Mute")
                value: channelRow.muteDriver !== null && channelRow.muteDriver.value
                enabled: channelRow.muteDriver !== null
                onValueEdited: (on) => {
                    if (channelRow.muteDriver !== null)
                        channelRow.muteDriver.value = on
                }
            }
        }
    }

    // One channel's EQ page over the list.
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
}
