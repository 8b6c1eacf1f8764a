pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*) or object
// lists (QList<QObject*>), which the module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's tools: the analyser of the monitor point with the monitor's level and mute,
// the meters' ballistics with an example channel's meter, the chromatic meter's steps and
// the colour it shows, and the eight test-signal generators.
Pane {
    id: toolsPage
    objectName: "toolsPage"

    required property UnitManager unit
    // The tools page's model (cToolsPage).
    required property ToolsPageModel model
    readonly property ChromaticMeterBackend chrom: model.chromaticMeterBackend
    readonly property SignalGeneratorBackend sigGen: model.signalGeneratorBackend
    readonly property RTABackend rta: model.rtaBackend
    readonly property MeteringBallisticsBackend ballistics: model.meteringBallisticsBackend
    // An input's or a zone's channel backend, or null.
    readonly property var example: ballistics.exampleChannelBackend

    readonly property VXCCFormat levelFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }
    readonly property VXCCFormat rateFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.TWO_DECIMAL_PLACES
    }
    readonly property VXCCFormat framesFormat: VXCCFormat {
        vxCCType: VXCCFormat.NO_UNITS
        decimalPlaces: VXCCFormat.NO_DECIMAL_PLACES
    }
    readonly property VXCCFormat frequencyFormat: VXCCFormat {
        vxCCType: VXCCFormat.FREQ_HZ
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    padding: Theme.panelGap
    background: null

    Dialog {
        id: chromResetDialog
        objectName: "chromResetDialog"
        anchors.centerIn: parent
        width: 420
        modal: true
        title: qsTr("Reset")
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: toolsPage.chrom.reset()
        Label {
            text: qsTr("Reset the chromatic meter to its defaults?")
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.panelGap

        TabBar {
            id: toolTabs
            objectName: "toolsTabs"
            Layout.fillWidth: true
            TabButton { objectName: "toolsAnalyserTab"; text: qsTr("Analyser") }
            TabButton { objectName: "toolsMetersTab"; text: qsTr("Meters") }
            TabButton { objectName: "toolsChromTab"; text: qsTr("Chromatic Meter") }
            TabButton { objectName: "toolsSigGenTab"; text: qsTr("Signal Generator") }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: toolTabs.currentIndex

            // The analyser: both channels' bands, the combined level behind them, the
            // loudest band marked.
            ColumnLayout {
                spacing: Theme.panelGap

                Row {
                    id: bands
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.preferredHeight: 260
                    Repeater {
                        model: toolsPage.rta.rtaMetersCombined
                        Item {
                            id: band
                            required property var qtObject
                            required property int index
                            readonly property var leftMeter: toolsPage.rta.metersL[index]
                            readonly property var rightMeter: toolsPage.rta.metersR[index]
                            // The combined level of the band, 0 to 1.
                            readonly property real level: qtObject.value
                            objectName: "rtaBar" + index
                            width: 30
                            height: bands.height
                            Rectangle {
                                id: combinedBar
                                anchors.bottom: bandLabel.top
                                width: parent.width
                                height: (parent.height - bandLabel.height) * band.level
                                color: "#30808080"
                            }
                            Rectangle {
                                anchors.bottom: bandLabel.top
                                x: 2
                                width: 12
                                height: (parent.height - bandLabel.height) * (band.leftMeter ? band.leftMeter.value : 0)
                                color: "#3cb043"
                            }
                            Rectangle {
                                anchors.bottom: bandLabel.top
                                x: 16
                                width: 12
                                height: (parent.height - bandLabel.height) * (band.rightMeter ? band.rightMeter.value : 0)
                                color: "#2f8fd8"
                            }
                            Label {
                                id: bandLabel
                                anchors.bottom: parent.bottom
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: toolsPage.rta.bandLabels[band.index]
                                font.pixelSize: 10
                            }
                        }
                    }
                }
                Rectangle {
                    // Under the loudest band.
                    objectName: "rtaPeakBand"
                    readonly property int band: toolsPage.rta.peakBandDriver.value
                    x: band * 32
                    width: 30
                    height: 4
                    color: "#e8c000"
                }
                RowLayout {
                    spacing: Theme.panelGap
                    StripSlider {
                        param: toolsPage.rta.levelDriver
                        label: qsTr("Monitor Level")
                        sliderName: "rtaLevel"
                        format: toolsPage.levelFormat
                        sliderWidth: 300
                    }
                    HandleToggle {
                        objectName: "rtaMute"
                        text: qsTr("Mute")
                        param: toolsPage.rta.muteDriver
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // The meters' ballistics, shown on an example channel's meter.
            ColumnLayout {
                spacing: Theme.panelGap

                StripSlider {
                    param: toolsPage.ballistics.attackDriver
                    label: qsTr("Attack")
                    sliderName: "ballisticsAttack"
                    format: toolsPage.rateFormat
                    sliderWidth: 300
                }
                StripSlider {
                    param: toolsPage.ballistics.decayDriver
                    label: qsTr("Decay")
                    sliderName: "ballisticsDecay"
                    format: toolsPage.rateFormat
                    sliderWidth: 300
                }
                StripSlider {
                    param: toolsPage.ballistics.peakHoldDriver
                    label: qsTr("Peak Hold")
                    sliderName: "ballisticsPeakHold"
                    format: toolsPage.framesFormat
                    sliderWidth: 300
                }
                RowLayout {
                    spacing: Theme.panelGap
                    Button {
                        objectName: "ballisticsPeakReset"
                        text: qsTr("Peak Hold Reset")
                        onClicked: toolsPage.ballistics.peakHoldReset()
                    }
                    Button {
                        objectName: "ballisticsReset"
                        text: qsTr("Reset")
                        onClicked: toolsPage.ballistics.reset()
                    }
                }
                RowLayout {
                    spacing: Theme.panelGap
                    Label {
                        objectName: "ballisticsExampleName"
                        text: toolsPage.example ? toolsPage.example.numberedName : ""
                    }
                    MeterBar {
                        objectName: "ballisticsExampleMeter"
                        implicitWidth: 300
                        showPeak: true
                        param: toolsPage.example ? toolsPage.example.meterPostFaderDriver : null
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // The chromatic meter.
            ColumnLayout {
                id: chromTab
                spacing: Theme.panelGap

                // The colour of the moment is followed while this tab shows.
                Binding {
                    target: toolsPage.chrom
                    property: "currentStatusUpdatesActive"
                    value: chromTab.visible
                    restoreMode: Binding.RestoreNone
                }

                Repeater {
                    model: toolsPage.chrom.steps
                    RowLayout {
                        id: stepRow
                        required property var modelData
                        required property int index
                        spacing: Theme.panelGap
                        Label {
                            text: stepRow.modelData.label
                            Layout.preferredWidth: 160
                        }
                        StripSlider {
                            param: stepRow.modelData.levelDriver
                            label: qsTr("Threshold")
                            sliderName: "chromStep" + stepRow.index + "Level"
                            format: toolsPage.levelFormat
                            sliderWidth: 200
                        }
                        ComboBox {
                            objectName: "chromStep" + stepRow.index + "Colour"
                            Layout.preferredWidth: 170
                            model: toolsPage.chrom.mappedColourLabels
                            currentIndex: stepRow.modelData.mappedColour
                            onActivated: (index) => { stepRow.modelData.mappedColour = index }
                        }
                        Rectangle {
                            objectName: "chromStep" + stepRow.index + "Swatch"
                            implicitWidth: 28
                            implicitHeight: 28
                            color: stepRow.modelData.rgbColour
                            border.color: Theme.tftActiveColour
                        }
                        HandleComboBox {
                            objectName: "chromStep" + stepRow.index + "Intensity"
                            Layout.preferredWidth: 150
                            param: stepRow.modelData.intensityDriver
                            model: [qsTr("Fixed"), qsTr("Variable 1"), qsTr("Variable 2")]
                        }
                    }
                }

                RowLayout {
                    spacing: Theme.panelGap
                    Label { text: qsTr("Status") }
                    Rectangle {
                        objectName: "chromStatus"
                        implicitWidth: 60
                        implicitHeight: 28
                        color: toolsPage.chrom.currentStatus
                        border.color: Theme.tftActiveColour
                    }
                    Button {
                        objectName: "chromReset"
                        text: qsTr("Reset")
                        onClicked: chromResetDialog.open()
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // The signal generators.
            ColumnLayout {
                spacing: Theme.panelGap

                RowLayout {
                    spacing: Theme.panelGap
                    Label { text: qsTr("Generator") }
                    ComboBox {
                        objectName: "sigGenIndex"
                        model: ["1", "2", "3", "4", "5", "6", "7", "8"]
                        currentIndex: toolsPage.sigGen.index
                        onActivated: (index) => { toolsPage.sigGen.index = index }
                    }
                    Label { text: qsTr("Type") }
                    HandleComboBox {
                        objectName: "sigGenType"
                        Layout.preferredWidth: 170
                        param: toolsPage.sigGen.signalTypeDriver
                        model: [qsTr("Sine"), qsTr("White Noise"), qsTr("Pink Noise"), qsTr("Band Pass")]
                    }
                    HandleToggle {
                        objectName: "sigGenMute"
                        text: qsTr("Mute")
                        param: toolsPage.sigGen.muteDriver
                    }
                }
                StripSlider {
                    // The frequency of a sine or band-pass noise.
                    visible: toolsPage.sigGen.signalTypeDriver.value === 0
                             || toolsPage.sigGen.signalTypeDriver.value === 3
                    param: toolsPage.sigGen.frequencyDriver
                    label: qsTr("Frequency")
                    sliderName: "sigGenFrequency"
                    format: toolsPage.frequencyFormat
                    sliderWidth: 300
                }
                StripSlider {
                    param: toolsPage.sigGen.gainDriver
                    label: qsTr("Gain")
                    sliderName: "sigGenGain"
                    format: toolsPage.levelFormat
                    sliderWidth: 300
                }
                MeterBar {
                    objectName: "sigGenMeter"
                    implicitWidth: 300
                    param: toolsPage.sigGen.meterDriver
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
