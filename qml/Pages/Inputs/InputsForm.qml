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

    // Inputs paired as stereo channels, one toggle per odd/even pair.
    property var stereoConfig: unit !== null ? unit.mirror.inputs.inputsStereoConfig() : []
    Connections {
        target: inputsForm.unit !== null ? inputsForm.unit.mirror.inputs : null
        function onInputStereosChanged() {
            inputsForm.stereoConfig = inputsForm.unit.mirror.inputs.inputsStereoConfig()
        }
        function onInputChannelBackendsNoRHSChanged() {
            inputsForm.stereoConfig = inputsForm.unit.mirror.inputs.inputsStereoConfig()
        }
    }
    Connections {
        target: inputsForm.unit !== null ? inputsForm.unit.mirror : null
        function onShapeChanged() {
            inputsForm.stereoConfig = inputsForm.unit.mirror.inputs.inputsStereoConfig()
        }
    }

    Flow {
        id: pairRow
        objectName: "inputPairs"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: Theme.minorSpacing
        Label {
            height: 40
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Stereo pairs")
        }
        Repeater {
            model: inputsForm.stereoConfig.length
            VoskerToggleButton {
                required property int index
                objectName: "inputPair" + index
                text: (2 * index + 1) + "/" + (2 * index + 2)
                value: inputsForm.stereoConfig[index] === true
                onValueEdited: (on) => {
                    const pairs = inputsForm.unit.mirror.inputs.inputsStereoConfig()
                    if (index >= pairs.length)
                        return
                    pairs[index] = on
                    inputsForm.unit.mirror.inputs.setInputsStereoConfig(pairs)
                }
            }
        }
    }

    ListView {
        id: inputList
        objectName: "inputList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: pairRow.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: Theme.minorSpacing
        clip: true
        spacing: Theme.minorSpacing
        model: inputsForm.unit !== null ? inputsForm.unit.mirror.inputs.inputChannelBackendsNoRHS : []
        // A strip wider than the page scrolls sideways.
        contentWidth: Math.max(width, contentItem.childrenRect.width)
        flickableDirection: Flickable.AutoFlickIfNeeded
        ScrollBar.vertical: ScrollBar {
        }
        ScrollBar.horizontal: ScrollBar {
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
            readonly property var micGainDriver: modelData !== null ? modelData.micPreGainDriver : null
            readonly property var padDriver: modelData !== null ? modelData.micPrePadDriver : null
            readonly property var phantomDriver: modelData !== null ? modelData.micPre48VDriver : null
            readonly property var srcBypassDriver: modelData !== null ? modelData.srcBypassDriver : null
            readonly property var widthDriver: modelData !== null ? modelData.stereoImageWidthDriver : null
            readonly property var modeDriver: modelData !== null ? modelData.stereoImageModeDriver : null
            readonly property var directOutDriver: modelData !== null ? modelData.directOutLevelDriver : null

            width: Math.max(inputList.width - Theme.panelGap, implicitWidth)
            spacing: Theme.minorSpacing

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.majorSpacing

                Label {
                    Layout.preferredWidth: 52
                    // A left half stands for its pair.
                    text: channelRow.modelData === null ? ""
                        : channelRow.modelData.isStereoLHS
                        ? (channelRow.channel + 1) + "/" + (channelRow.channel + 2)
                        : channelRow.channel + 1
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
                    maximumLength: 16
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
                Button {
                    objectName: "channelDyn" + channelRow.index
                    text: qsTr("Dyn")
                    enabled: channelRow.modelData !== null
                    onClicked: {
                        dynamicsPopup.channel = channelRow.modelData
                        dynamicsPopup.open()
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

            // What the channel's source and routing add: mic pre or converter, stereo
            // image, direct output, priority and inserts.
            RowLayout {
                Layout.leftMargin: 52 + 28 + 2 * Theme.majorSpacing
                spacing: Theme.minorSpacing

                Label {
                    visible: channelRow.modelData !== null && channelRow.modelData.micPreActive
                    text: qsTr("Mic")
                }
                VoskerSlider {
                    objectName: "inputMicGain" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.micPreActive
                    Layout.preferredWidth: 110
                    networkValue: channelRow.micGainDriver !== null ? channelRow.micGainDriver.networkValue : 0
                    min: channelRow.micGainDriver !== null ? channelRow.micGainDriver.min : 0
                    max: channelRow.micGainDriver !== null ? channelRow.micGainDriver.max : 1
                    onNetworkValueEdited: (word) => {
                        if (channelRow.micGainDriver !== null)
                            channelRow.micGainDriver.networkValue = word
                    }
                }
                VoskerValueEdit {
                    objectName: "inputMicGainEdit" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.micPreActive
                    Layout.fillWidth: false
                    Layout.preferredWidth: 90
                    driver: channelRow.micGainDriver
                    format: inputsForm.faderFormat
                }
                VoskerToggleButton {
                    objectName: "inputPad" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.micPreActive
                    text: qsTr("Pad")
                    value: channelRow.padDriver !== null && channelRow.padDriver.value
                    onValueEdited: (on) => {
                        if (channelRow.padDriver !== null)
                            channelRow.padDriver.value = on
                    }
                }
                VoskerToggleButton {
                    objectName: "input48V" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.micPreActive
                    text: qsTr("48V")
                    value: channelRow.phantomDriver !== null && channelRow.phantomDriver.value
                    onValueEdited: (on) => {
                        if (channelRow.phantomDriver !== null)
                            channelRow.phantomDriver.value = on
                    }
                }
                VoskerToggleButton {
                    objectName: "inputSRCBypass" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.isAES
                    text: qsTr("SRC Byp")
                    value: channelRow.srcBypassDriver !== null && channelRow.srcBypassDriver.value
                    onValueEdited: (on) => {
                        if (channelRow.srcBypassDriver !== null)
                            channelRow.srcBypassDriver.value = on
                    }
                }
                Label {
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    text: qsTr("Width")
                }
                VoskerSlider {
                    objectName: "inputStereoWidth" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 90
                    networkValue: channelRow.widthDriver !== null ? channelRow.widthDriver.networkValue : 0
                    min: channelRow.widthDriver !== null ? channelRow.widthDriver.min : 0
                    max: channelRow.widthDriver !== null ? channelRow.widthDriver.max : 1
                    onNetworkValueEdited: (word) => {
                        if (channelRow.widthDriver !== null)
                            channelRow.widthDriver.networkValue = word
                    }
                }
                ComboBox {
                    objectName: "inputStereoMode" + channelRow.channel
                    visible: channelRow.modelData !== null && channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 150
                    model: [qsTr("Width"), qsTr("Swapped"), qsTr("Inverted"), qsTr("Inverted Swapped"),
                        qsTr("Mono Sum"), qsTr("Left Only"), qsTr("Right Only"), qsTr("Mid Side")]
                    currentIndex: channelRow.modeDriver !== null ? channelRow.modeDriver.value : 0
                    onActivated: (index) => {
                        if (channelRow.modeDriver !== null)
                            channelRow.modeDriver.value = index
                    }
                }
                Label {
                    text: qsTr("Direct")
                }
                VoskerSlider {
                    objectName: "inputDirectOut" + channelRow.channel
                    Layout.preferredWidth: 110
                    networkValue: channelRow.directOutDriver !== null ? channelRow.directOutDriver.networkValue : 0
                    min: channelRow.directOutDriver !== null ? channelRow.directOutDriver.min : 0
                    max: channelRow.directOutDriver !== null ? channelRow.directOutDriver.max : 1
                    enabled: channelRow.directOutDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (channelRow.directOutDriver !== null)
                            channelRow.directOutDriver.networkValue = word
                    }
                }
                Label {
                    text: qsTr("Priority")
                }
                Repeater {
                    model: channelRow.modelData === null ? [] : [
                        { name: "inputPriorityDepth", driver: channelRow.modelData.priorityDepthDriver },
                        { name: "inputPriorityRelease", driver: channelRow.modelData.priorityReleaseDriver },
                        { name: "inputPriorityThreshold", driver: channelRow.modelData.priorityThresholdDriver }
                    ]
                    VoskerSlider {
                        required property var modelData
                        objectName: modelData.name + channelRow.channel
                        Layout.preferredWidth: 70
                        networkValue: modelData.driver !== null ? modelData.driver.networkValue : 0
                        min: modelData.driver !== null ? modelData.driver.min : 0
                        max: modelData.driver !== null ? modelData.driver.max : 1
                        enabled: modelData.driver !== null
                        onNetworkValueEdited: (word) => {
                            if (modelData.driver !== null)
                                modelData.driver.networkValue = word
                        }
                    }
                }
                Repeater {
                    model: channelRow.modelData === null ? [] : [
                        { name: "A", bypass: channelRow.modelData.insertABypassDriver, level: channelRow.modelData.insertAOperatingLevelDriver },
                        { name: "B", bypass: channelRow.modelData.insertBBypassDriver, level: channelRow.modelData.insertBOperatingLevelDriver }
                    ]
                    RowLayout {
                        id: insertRow
                        required property var modelData
                        spacing: Theme.minorSpacing
                        VoskerToggleButton {
                            objectName: "inputInsert" + insertRow.modelData.name + "Bypass" + channelRow.channel
                            text: qsTr("Ins %1 Byp").arg(insertRow.modelData.name)
                            value: insertRow.modelData.bypass !== null && insertRow.modelData.bypass.value
                            enabled: insertRow.modelData.bypass !== null
                            onValueEdited: (on) => {
                                if (insertRow.modelData.bypass !== null)
                                    insertRow.modelData.bypass.value = on
                            }
                        }
                        ComboBox {
                            objectName: "inputInsert" + insertRow.modelData.name + "Level" + channelRow.channel
                            Layout.preferredWidth: 140
                            model: [qsTr("Digital"), qsTr("Analogue"), qsTr("-10 dBV")]
                            currentIndex: insertRow.modelData.level !== null ? insertRow.modelData.level.value : 0
                            enabled: insertRow.modelData.level !== null
                            onActivated: (index) => {
                                if (insertRow.modelData.level !== null)
                                    insertRow.modelData.level.value = index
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

    // One channel's compressor and gate over the list.
    Popup {
        id: dynamicsPopup
        property var channel: null
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.96
        height: parent.height * 0.96
        padding: 0
        onClosed: channel = null
        contentItem: Loader {
            active: dynamicsPopup.channel !== null
            sourceComponent: InputDynamicsPage {
                channel: dynamicsPopup.channel
            }
        }
    }
}
