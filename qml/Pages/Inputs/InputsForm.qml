import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0
import VXDrivers 1.0
import "../../Components"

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
    property var stereoConfig: unit.mirror.inputs.inputsStereoConfig()
    Connections {
        target: inputsForm.unit.mirror.inputs
        function onInputStereosChanged() {
            inputsForm.stereoConfig = inputsForm.unit.mirror.inputs.inputsStereoConfig()
        }
        function onInputChannelBackendsNoRHSChanged() {
            inputsForm.stereoConfig = inputsForm.unit.mirror.inputs.inputsStereoConfig()
        }
    }
    Connections {
        target: inputsForm.unit.mirror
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
        model: inputsForm.unit.mirror.inputs.inputChannelBackendsNoRHS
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
            readonly property int channel: modelData.channelNumber

            width: Math.max(inputList.width - Theme.panelGap, implicitWidth)
            spacing: Theme.minorSpacing

            ChannelStrip {
                Layout.fillWidth: true
                channel: channelRow.modelData
                faderFormat: inputsForm.faderFormat
                // A left half stands for its pair.
                labelText: channelRow.modelData.isStereoLHS
                           ? (channelRow.channel + 1) + "/" + (channelRow.channel + 2)
                           : channelRow.channel + 1
                nameText: channelRow.modelData.name.value
                nameMaxLength: 16
                delayWidth: 120
                showsPeak: true
                names: ({
                    colour: "colourSwatch" + channelRow.index,
                    name: "channelName" + channelRow.index,
                    delay: "inputDelay" + channelRow.channel,
                    delayBypass: "inputDelayBypass" + channelRow.channel,
                    meter: "inputMeter" + channelRow.channel,
                    meterLevel: "inputMeterLevel" + channelRow.channel,
                    meterPeak: "inputMeterPeak" + channelRow.channel,
                    rhsMeter: "",
                    fader: "channelFader" + channelRow.index,
                    faderEdit: "inputFaderEdit" + (channelRow.channel + 1),
                    eq: "channelEQ" + channelRow.index,
                    dyn: "channelDyn" + channelRow.index,
                    mute: "channelMute" + channelRow.index
                })
                onColourClicked: channelRow.modelData.colourIndex.set((channelRow.modelData.colourIndex.value + 1) % 8)
                onNameEdited: (text) => channelRow.modelData.name.set(text)
                onEqClicked: {
                    eqPopup.channel = channelRow.modelData
                    eqPopup.open()
                }
                onDynClicked: {
                    dynamicsPopup.channel = channelRow.modelData
                    dynamicsPopup.open()
                }

                leading: [
                    Label {
                        objectName: "inputSource" + channelRow.index
                        Layout.preferredWidth: 150
                        text: channelRow.modelData.sourceString
                        elide: Text.ElideRight
                    },
                    HandleToggle {
                        objectName: "inputPolarity" + channelRow.channel
                        text: "\u00D8"
                        param: channelRow.modelData.polarityDriver
                    },
                    HandleSlider {
                        objectName: "inputTrim" + channelRow.channel
                        Layout.preferredWidth: 120
                        param: channelRow.modelData.trimDriver
                    },
                    VoskerValueEdit {
                        objectName: "inputTrimEdit" + (channelRow.channel + 1)
                        Layout.fillWidth: false
                        Layout.preferredWidth: 100
                        driver: channelRow.modelData.trimDriver
                        format: inputsForm.faderFormat
                    }
                ]
            }

            // What the channel's source and routing add: mic pre or converter, stereo
            // image, direct output, priority and inserts.
            RowLayout {
                Layout.leftMargin: 52 + 28 + 2 * Theme.majorSpacing
                spacing: Theme.minorSpacing

                Label {
                    visible: channelRow.modelData.micPreActive
                    text: qsTr("Mic")
                }
                HandleSlider {
                    objectName: "inputMicGain" + channelRow.channel
                    visible: channelRow.modelData.micPreActive
                    Layout.preferredWidth: 110
                    param: channelRow.modelData.micPreGainDriver
                }
                VoskerValueEdit {
                    objectName: "inputMicGainEdit" + channelRow.channel
                    visible: channelRow.modelData.micPreActive
                    Layout.fillWidth: false
                    Layout.preferredWidth: 90
                    driver: channelRow.modelData.micPreGainDriver
                    format: inputsForm.faderFormat
                }
                HandleToggle {
                    objectName: "inputPad" + channelRow.channel
                    visible: channelRow.modelData.micPreActive
                    text: qsTr("Pad")
                    param: channelRow.modelData.micPrePadDriver
                }
                HandleToggle {
                    objectName: "input48V" + channelRow.channel
                    visible: channelRow.modelData.micPreActive
                    text: qsTr("48V")
                    param: channelRow.modelData.micPre48VDriver
                }
                HandleToggle {
                    objectName: "inputSRCBypass" + channelRow.channel
                    visible: channelRow.modelData.isAES
                    text: qsTr("SRC Byp")
                    param: channelRow.modelData.srcBypassDriver
                }
                Label {
                    visible: channelRow.modelData.isStereoLHS
                    text: qsTr("Width")
                }
                HandleSlider {
                    objectName: "inputStereoWidth" + channelRow.channel
                    visible: channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 90
                    param: channelRow.modelData.stereoImageWidthDriver
                }
                HandleComboBox {
                    objectName: "inputStereoMode" + channelRow.channel
                    visible: channelRow.modelData.isStereoLHS
                    Layout.preferredWidth: 150
                    model: [qsTr("Width"), qsTr("Swapped"), qsTr("Inverted"), qsTr("Inverted Swapped"),
                        qsTr("Mono Sum"), qsTr("Left Only"), qsTr("Right Only"), qsTr("Mid Side")]
                    param: channelRow.modelData.stereoImageModeDriver
                }
                Label {
                    text: qsTr("Direct")
                }
                HandleSlider {
                    objectName: "inputDirectOut" + channelRow.channel
                    Layout.preferredWidth: 110
                    param: channelRow.modelData.directOutLevelDriver
                }
                Label {
                    text: qsTr("Priority")
                }
                Repeater {
                    model: [
                        { name: "inputPriorityDepth", handle: channelRow.modelData.priorityDepthDriver },
                        { name: "inputPriorityRelease", handle: channelRow.modelData.priorityReleaseDriver },
                        { name: "inputPriorityThreshold", handle: channelRow.modelData.priorityThresholdDriver }
                    ]
                    HandleSlider {
                        required property var modelData
                        objectName: modelData.name + channelRow.channel
                        Layout.preferredWidth: 70
                        param: modelData.handle
                    }
                }
                Repeater {
                    model: [
                        { name: "A", bypass: channelRow.modelData.insertABypassDriver, level: channelRow.modelData.insertAOperatingLevelDriver },
                        { name: "B", bypass: channelRow.modelData.insertBBypassDriver, level: channelRow.modelData.insertBOperatingLevelDriver }
                    ]
                    RowLayout {
                        id: insertRow
                        required property var modelData
                        spacing: Theme.minorSpacing
                        HandleToggle {
                            objectName: "inputInsert" + insertRow.modelData.name + "Bypass" + channelRow.channel
                            text: qsTr("Ins %1 Byp").arg(insertRow.modelData.name)
                            param: insertRow.modelData.bypass
                        }
                        HandleComboBox {
                            objectName: "inputInsert" + insertRow.modelData.name + "Level" + channelRow.channel
                            Layout.preferredWidth: 140
                            model: [qsTr("Digital"), qsTr("Analogue"), qsTr("-10 dBV")]
                            param: insertRow.modelData.level
                        }
                    }
                }
            }
        }
    }

    // One channel's EQ page over the list.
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

    // One channel's compressor and gate over the list.
    PanelPopup {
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
