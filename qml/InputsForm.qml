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

    // The unit's input pairs, one toggle per even/odd pair.
    property var stereoPairs: inputsForm.unit !== null ? inputsForm.unit.inputsStereoConfig() : []
    Connections {
        target: inputsForm.unit
        function onInputStereosChanged() {
            inputsForm.stereoPairs = inputsForm.unit.inputsStereoConfig()
        }
    }

    readonly property VXCCFormat levelFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    Flow {
        id: pairRow
        objectName: "inputPairs"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: Theme.minorSpacing
        Repeater {
            model: inputsForm.stereoPairs.length
            VoskerToggleButton {
                required property int index
                objectName: "inputPair" + index
                text: (2 * index + 1) + "/" + (2 * index + 2)
                value: inputsForm.stereoPairs[index] === true
                onValueEdited: (on) => {
                    var pairs = inputsForm.stereoPairs.slice()
                    pairs[index] = on
                    inputsForm.unit.setInputsStereoConfig(pairs)
                }
            }
        }
    }

    ListView {
        id: inputList
        objectName: "inputList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: pairRow.bottom
        anchors.topMargin: Theme.minorSpacing
        clip: true
        spacing: Theme.minorSpacing
        model: inputsForm.unit !== null ? inputsForm.unit.inputChannelBackendsNoRHS : []
        ScrollBar.vertical: ScrollBar {
        }

        delegate: ColumnLayout {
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
            readonly property var directOutDriver: modelData !== null ? modelData.directOutLevelDriver : null
            readonly property var widthDriver: modelData !== null ? modelData.stereoImageWidthDriver : null
            readonly property var modeDriver: modelData !== null ? modelData.stereoImageModeDriver : null

            width: inputList.width - Theme.panelGap
            spacing: Theme.minorSpacing

            RowLayout {
                Layout.fillWidth: true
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

            // Stereo image (left halves), direct output, priority and inserts.
            RowLayout {
                id: sourceRow
                Layout.fillWidth: true
                Layout.leftMargin: 40 + Theme.majorSpacing
                spacing: Theme.majorSpacing

                // The controls of the channel's source: mic pre of an analogue input,
                // converter bypass of a digital one.
                readonly property bool micPre: channelRow.modelData !== null && channelRow.modelData.micPreActive
                readonly property bool digital: channelRow.modelData !== null && channelRow.modelData.isAES
                readonly property var gainDriver: channelRow.modelData !== null ? channelRow.modelData.micPreGainDriver : null
                readonly property var padDriver: channelRow.modelData !== null ? channelRow.modelData.micPrePadDriver : null
                readonly property var phantomDriver: channelRow.modelData !== null ? channelRow.modelData.micPre48VDriver : null
                readonly property var srcDriver: channelRow.modelData !== null ? channelRow.modelData.srcBypassDriver : null

                Label {
                    visible: sourceRow.micPre
                    text: qsTr("Gain")
                }
                VoskerSlider {
                    objectName: "inputMicGain" + channelRow.channel
                    visible: sourceRow.micPre
                    Layout.preferredWidth: 120
                    networkValue: sourceRow.gainDriver !== null ? sourceRow.gainDriver.networkValue : 0
                    min: sourceRow.gainDriver !== null ? sourceRow.gainDriver.min : 0
                    max: sourceRow.gainDriver !== null ? sourceRow.gainDriver.max : 1
                    enabled: sourceRow.gainDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (sourceRow.gainDriver !== null)
                            sourceRow.gainDriver.networkValue = word
                    }
                }
                VoskerValueEdit {
                    objectName: "inputMicGainEdit" + channelRow.channel
                    visible: sourceRow.micPre
                    Layout.fillWidth: false
                    Layout.preferredWidth: 100
                    driver: sourceRow.gainDriver
                    format: inputsForm.levelFormat
                }
                VoskerToggleButton {
                    objectName: "inputPad" + channelRow.channel
                    visible: sourceRow.micPre
                    text: qsTr("Pad")
                    value: sourceRow.padDriver !== null && sourceRow.padDriver.value
                    enabled: sourceRow.padDriver !== null
                    onValueEdited: (on) => {
                        if (sourceRow.padDriver !== null)
                            sourceRow.padDriver.value = on
                    }
                }
                VoskerToggleButton {
                    objectName: "input48V" + channelRow.channel
                    visible: sourceRow.micPre
                    text: qsTr("48V")
                    value: sourceRow.phantomDriver !== null && sourceRow.phantomDriver.value
                    enabled: sourceRow.phantomDriver !== null
                    onValueEdited: (on) => {
                        if (sourceRow.phantomDriver !== null)
                            sourceRow.phantomDriver.value = on
                    }
                }
                VoskerToggleButton {
                    objectName: "inputSRCBypass" + channelRow.channel
                    visible: sourceRow.digital
                    text: qsTr("SRC Byp")
                    value: sourceRow.srcDriver !== null && sourceRow.srcDriver.value
                    enabled: sourceRow.srcDriver !== null
                    onValueEdited: (on) => {
                        if (sourceRow.srcDriver !== null)
                            sourceRow.srcDriver.value = on
                    }
                }
                Label {
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    text: qsTr("Width")
                }
                VoskerSlider {
                    objectName: "inputStereoWidth" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 100
                    networkValue: channelRow.widthDriver !== null ? channelRow.widthDriver.networkValue : 0
                    min: 0
                    max: 100
                    enabled: channelRow.widthDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (channelRow.widthDriver !== null)
                            channelRow.widthDriver.networkValue = word
                    }
                }
                ComboBox {
                    objectName: "inputStereoMode" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 110
                    model: [qsTr("Width"), qsTr("Swapped"), qsTr("Inverted"), qsTr("Inv Swapped"), qsTr("Mono Sum"),
                            qsTr("Left Only"), qsTr("Right Only"), qsTr("Mid-Side")]
                    currentIndex: channelRow.modeDriver !== null ? Math.min(channelRow.modeDriver.value, 7) : 0
                    onActivated: (index) => {
                        if (channelRow.modeDriver !== null)
                            channelRow.modeDriver.value = index
                    }
                }
                Label {
                    text: qsTr("Direct Out")
                }
                VoskerSlider {
                    objectName: "inputDirectOut" + channelRow.channel
                    Layout.preferredWidth: 140
                    networkValue: channelRow.directOutDriver !== null ? channelRow.directOutDriver.networkValue : 0
                    min: channelRow.directOutDriver !== null ? channelRow.directOutDriver.min : 0
                    max: channelRow.directOutDriver !== null ? channelRow.directOutDriver.max : 1
                    zeroAtMin: true
                    enabled: channelRow.directOutDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (channelRow.directOutDriver !== null)
                            channelRow.directOutDriver.networkValue = word
                    }
                }
                VoskerValueEdit {
                    objectName: "inputDirectOutEdit" + channelRow.channel
                    Layout.fillWidth: false
                    Layout.preferredWidth: 100
                    driver: channelRow.directOutDriver
                    format: inputsForm.levelFormat
                }
                Repeater {
                    model: [
                        { key: "Depth", driver: channelRow.modelData !== null ? channelRow.modelData.priorityDepthDriver : null },
                        { key: "Release", driver: channelRow.modelData !== null ? channelRow.modelData.priorityReleaseDriver : null },
                        { key: "Threshold", driver: channelRow.modelData !== null ? channelRow.modelData.priorityThresholdDriver : null }
                    ]
                    VoskerSlider {
                        required property var modelData
                        objectName: "inputPriority" + modelData.key + channelRow.channel
                        Layout.preferredWidth: 80
                        networkValue: modelData.driver !== null ? modelData.driver.valueUWORD : 0
                        min: modelData.driver !== null ? modelData.driver.min : 0
                        max: modelData.driver !== null ? modelData.driver.max : 1
                        enabled: modelData.driver !== null
                        onNetworkValueEdited: (word) => {
                            if (modelData.driver !== null)
                                modelData.driver.valueUWORD = word
                        }
                    }
                }
                Repeater {
                    model: [
                        { key: "A", bypass: channelRow.modelData !== null ? channelRow.modelData.insertABypassDriver : null,
                          level: channelRow.modelData !== null ? channelRow.modelData.insertAOperatingLevelDriver : null },
                        { key: "B", bypass: channelRow.modelData !== null ? channelRow.modelData.insertBBypassDriver : null,
                          level: channelRow.modelData !== null ? channelRow.modelData.insertBOperatingLevelDriver : null }
                    ]
                    RowLayout {
                        required property var modelData
                        VoskerToggleButton {
                            objectName: "inputInsert" + parent.modelData.key + "Bypass" + channelRow.channel
                            text: qsTr("Ins %1 Byp").arg(parent.modelData.key)
                            value: parent.modelData.bypass !== null && parent.modelData.bypass.value
                            enabled: parent.modelData.bypass !== null
                            onValueEdited: (on) => {
                                if (parent.modelData.bypass !== null)
                                    parent.modelData.bypass.value = on
                            }
                        }
                        ComboBox {
                            objectName: "inputInsert" + parent.modelData.key + "Level" + channelRow.channel
                            Layout.preferredWidth: 100
                            model: [qsTr("-10 dBV"), qsTr("+4 dBu")]
                            currentIndex: parent.modelData.level !== null ? Math.min(parent.modelData.level.value, 1) : 0
                            onActivated: (index) => {
                                if (parent.modelData.level !== null)
                                    parent.modelData.level.value = index
                            }
                        }
                    }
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
