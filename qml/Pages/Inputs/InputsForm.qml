// Lint exceptions: the channel list is an object list (QList<QObject*>), which the module's type
// information cannot describe; a channel's name and colour handles are typed QObject; its Loaders'
// components (or its views' headers and highlights, or createObject()) read the document's ids: Qt
// 6.4 makes a bound component (pragma ComponentBehavior: Bound) only as a view's delegate, so they
// read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The connected unit's input channels: name, colour, fader and mute of each, live.
Pane {
    id: inputsForm

    required property UnitManager unit
    // The unit's inputs (cInputsPage).
    required property InputsPage model

    padding: 0
    background: null

    readonly property VXCCFormat faderFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    readonly property VXCCFormat plainFormat: VXCCFormat {
        vxCCType: VXCCFormat.NO_UNITS
    }
    readonly property VXCCFormat rateFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB_NO_UNITS
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    // Inputs paired as stereo channels, one toggle per odd/even pair.
    property var stereoConfig: model.inputsStereoConfig()
    Connections {
        target: inputsForm.model
        function onInputStereosChanged() {
            inputsForm.stereoConfig = inputsForm.model.inputsStereoConfig()
        }
        function onInputChannelBackendsNoRHSChanged() {
            inputsForm.stereoConfig = inputsForm.model.inputsStereoConfig()
        }
    }
    Connections {
        target: inputsForm.unit.mirror
        function onShapeChanged() {
            inputsForm.stereoConfig = inputsForm.model.inputsStereoConfig()
        }
        // The unit's objects are going.
        function onClosePopups() {
            eqPopup.close()
            dynamicsPopup.close()
            zonesPopup.close()
            libraryWindow.close()
        }
    }

    // Longest source label of a pair.
    TextMetrics {
        id: sourceMetrics
        font: inputsForm.font
        text: "I/O Port Input 127/128"
    }

    Flow {
        id: pairRow
        objectName: "inputPairs"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 2
        Label {
            height: 30
            rightPadding: Theme.majorSpacing
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Stereo pairs")
        }
        Repeater {
            model: inputsForm.stereoConfig.length
            VoskerToggleButton {
                required property int index
                objectName: "inputPair" + index
                width: 50
                height: 30
                topInset: 0
                bottomInset: 0
                leftPadding: 2
                rightPadding: 2
                font.pixelSize: 12
                text: (2 * index + 1) + "/" + (2 * index + 2)
                value: inputsForm.stereoConfig[index] === true
                onValueEdited: (on) => {
                    const pairs = inputsForm.model.inputsStereoConfig()
                    if (index >= pairs.length)
                        return
                    pairs[index] = on
                    inputsForm.model.setInputsStereoConfig(pairs)
                }
            }
        }
    }

    StripList {
        id: inputList
        objectName: "inputList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: pairRow.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: Theme.minorSpacing
        model: inputsForm.model.inputChannelBackendsNoRHS

        delegate: ChannelStrip {
            id: channelRow

            required property var modelData
            required property int index
            readonly property int number: modelData.channelNumber

            width: inputList.contentWidth
            frozenX: inputList.contentX
            onImplicitWidthChanged: inputList.stripMade(implicitWidth)
            Component.onCompleted: inputList.stripMade(implicitWidth)

            channel: modelData
            faderFormat: inputsForm.faderFormat
            // A left half stands for its pair.
            labelText: modelData.isStereoLHS ? (number + 1) + "/" + (number + 2) : number + 1
            nameText: modelData.name.value
            nameMaxLength: 16
            delayWidth: 120
            showsPeak: true
            showsRhsMeter: true
            clipMeters: true
            names: ({
                colour: "colourSwatch" + index,
                name: "channelName" + index,
                delay: "inputDelay" + number,
                delayBypass: "inputDelayBypass" + number,
                meter: "inputMeter" + number,
                meterPeak: "inputMeterPeak" + number,
                rhsMeter: "inputRhsMeter" + number,
                fader: "channelFader" + index,
                faderEdit: "inputFaderEdit" + (number + 1),
                eq: "channelEQ" + index,
                dyn: "channelDyn" + index,
                library: "inputLibrary" + number,
                mute: "channelMute" + index
            })
            onColourClicked: modelData.colourIndex.set((modelData.colourIndex.value + 1) % 8)
            onNameEdited: (text) => modelData.name.set(text)
            onEqClicked: {
                eqPopup.channel = modelData
                eqPopup.open()
            }
            onDynClicked: {
                dynamicsPopup.channel = modelData
                dynamicsPopup.open()
            }
            onLibraryClicked: {
                libraryWindow.zoneChannel = null
                libraryWindow.inputChannel = modelData
                libraryWindow.open()
            }

            // The zones this channel feeds: how many, and the popup that picks them.
            trailing: [
                ColumnLayout {
                    spacing: 0
                    Button {
                        objectName: "inputZones" + channelRow.number
                        text: qsTr("Zones")
                        focusPolicy: Qt.NoFocus
                        onClicked: zonesPopup.openSelection(channelRow.modelData.createMixRoutingGridSelection())
                    }
                    Label {
                        objectName: "inputActiveZones" + channelRow.number
                        Layout.alignment: Qt.AlignHCenter
                        text: channelRow.modelData.activeCrosspoints.length
                        font.pixelSize: 13
                    }
                }
            ]

            leading: [
                ColumnLayout {
                    spacing: 0
                    Label {
                        text: qsTr("Source")
                        font.pixelSize: 13
                        opacity: 0.8
                    }
                    Label {
                        objectName: "inputSource" + channelRow.index
                        Layout.preferredWidth: sourceMetrics.advanceWidth
                        text: channelRow.modelData.sourceString
                        elide: Text.ElideRight
                    }
                },
                HandleToggle {
                    objectName: "inputPolarity" + channelRow.number
                    text: "\u00D8"
                    param: channelRow.modelData.polarityDriver
                },
                StripSlider {
                    sliderName: "inputTrim" + channelRow.number
                    editName: "inputTrimEdit" + (channelRow.number + 1)
                    label: qsTr("Trim")
                    format: inputsForm.faderFormat
                    param: channelRow.modelData.trimDriver
                }
            ]

            // What the channel's source and routing add: mic pre or converter, stereo
            // image, direct output, priority and inserts.
            below: [
                RowLayout {
                    spacing: Theme.majorSpacing

                    StripSlider {
                        visible: channelRow.modelData.micPreActive
                        sliderName: "inputMicGain" + channelRow.number
                        editName: "inputMicGainEdit" + channelRow.number
                        label: qsTr("Mic Gain")
                        sliderWidth: 110
                        format: inputsForm.faderFormat
                        param: channelRow.modelData.micPreGainDriver
                    }
                    HandleToggle {
                        objectName: "inputPad" + channelRow.number
                        visible: channelRow.modelData.micPreActive
                        text: qsTr("Pad")
                        param: channelRow.modelData.micPrePadDriver
                    }
                    HandleToggle {
                        objectName: "input48V" + channelRow.number
                        visible: channelRow.modelData.micPreActive
                        text: qsTr("48V")
                        param: channelRow.modelData.micPre48VDriver
                    }
                    HandleToggle {
                        objectName: "inputSRCBypass" + channelRow.number
                        visible: channelRow.modelData.isAES
                        text: qsTr("SRC Byp")
                        param: channelRow.modelData.srcBypassDriver
                    }
                    StripSlider {
                        visible: channelRow.modelData.isStereoLHS
                        sliderName: "inputStereoWidth" + channelRow.number
                        label: qsTr("Width")
                        sliderWidth: 100
                        format: inputsForm.plainFormat
                        param: channelRow.modelData.stereoImageWidthDriver
                    }
                    HandleComboBox {
                        objectName: "inputStereoMode" + channelRow.number
                        visible: channelRow.modelData.isStereoLHS
                        Layout.preferredWidth: 150
                        model: [qsTr("Width"), qsTr("Swapped"), qsTr("Inverted"), qsTr("Inverted Swapped"),
                            qsTr("Mono Sum"), qsTr("Left Only"), qsTr("Right Only"), qsTr("Mid Side")]
                        param: channelRow.modelData.stereoImageModeDriver
                    }
                    StripSlider {
                        sliderName: "inputDirectOut" + channelRow.number
                        label: qsTr("Direct Out")
                        sliderWidth: 110
                        format: inputsForm.faderFormat
                        param: channelRow.modelData.directOutLevelDriver
                    }
                    Repeater {
                        model: [
                            { name: "inputPriorityDepth", label: qsTr("Priority Depth"), handle: channelRow.modelData.priorityDepthDriver,
                              format: inputsForm.faderFormat },
                            { name: "inputPriorityRelease", label: qsTr("Release dB/s"), handle: channelRow.modelData.priorityReleaseDriver,
                              format: inputsForm.rateFormat },
                            { name: "inputPriorityThreshold", label: qsTr("Priority Threshold"), handle: channelRow.modelData.priorityThresholdDriver,
                              format: inputsForm.faderFormat }
                        ]
                        StripSlider {
                            required property var modelData
                            sliderName: modelData.name + channelRow.number
                            label: modelData.label
                            format: modelData.format
                            sliderWidth: 130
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
                                objectName: "inputInsert" + insertRow.modelData.name + "Bypass" + channelRow.number
                                text: qsTr("Ins %1 Byp").arg(insertRow.modelData.name)
                                param: insertRow.modelData.bypass
                            }
                            HandleComboBox {
                                objectName: "inputInsert" + insertRow.modelData.name + "Level" + channelRow.number
                                Layout.preferredWidth: 140
                                model: [qsTr("Digital"), qsTr("Analogue"), qsTr("-10 dBV")]
                                param: insertRow.modelData.level
                            }
                        }
                    }
                }
            ]
        }
    }

    // One channel's EQ page over the list.
    PanelPopup {
        id: eqPopup
        objectName: "inputEQPopup"
        title: qsTr("Input EQ")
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

    // One channel's compressor and gate over the list.
    PanelPopup {
        id: dynamicsPopup
        objectName: "inputDynamicsPopup"
        title: qsTr("Input dynamics")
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
            active: dynamicsPopup.showing
            sourceComponent: InputDynamicsPage {
                channel: dynamicsPopup.channel
            }
        }
    }

    // "Zones Using ...": the zones a channel feeds.
    GridSelectionTabsPopup {
        id: zonesPopup
        objectName: "inputZonesPopup"
    }

    LibraryWindow {
        id: libraryWindow
    }
}
