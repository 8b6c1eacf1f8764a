pragma ComponentBehavior: Bound
// Lint exceptions: PathPainterPath builds on Qt Quick's private API outside the module's library
// and is registered by hand.
// qmllint disable import type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import ZMXStrovel

// One input channel's compressor and gate: thresholds, times, ratio, make-up gain, depth,
// knee, type and bypass; the side-chain source popup, the side-chain filter, the
// side-chain meters and the gain-reduction histories.
Pane {
    id: page
    objectName: "inputDynamicsPage"

    required property InputChannelBackend channel
    readonly property int n: channel.channelNumber
    readonly property CompressorBackend comp: channel.compressorBackend
    readonly property GateBackend gate: channel.gateBackend
    readonly property VXCCFormat gainFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }
    readonly property VXCCFormat timeFormat: VXCCFormat {
        vxCCType: VXCCFormat.TIME_SEC
    }
    readonly property VXCCFormat frequencyFormat: VXCCFormat {
        vxCCType: VXCCFormat.FREQ_HZ
    }

    // Opens the side-chain popup of a compressor or gate backend.
    function openSideChain(backend) {
        sideChainPopup.openSelection(backend.createSideChainSelectGrid())
    }

    // A labelled slider over one continuous handle, with its value edit in format.
    component DriverRow: RowLayout {
        id: row
        property string label: ""
        property string sliderName: ""
        required property ContinuousHandle driver
        required property VXCCFormat format
        spacing: Theme.minorSpacing
        Label {
            Layout.preferredWidth: 90
            text: row.label
        }
        HandleSlider {
            objectName: row.sliderName
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            param: row.driver
        }
        VoskerValueEdit {
            objectName: row.sliderName.length > 0 ? row.sliderName + "Value" : ""
            Layout.fillWidth: false
            Layout.preferredWidth: 110
            driver: row.driver
            format: row.format
        }
    }

    // Gain-reduction history: the page gives the driver its size, the driver the path.
    component History: Rectangle {
        id: history
        required property HistoryMeterDriver driver
        property string shapeName: ""
        Layout.fillWidth: true
        Layout.preferredHeight: 90
        color: "#1c1c1c"
        border.color: Theme.tftActiveColour
        clip: true
        onWidthChanged: driver.width = width
        onHeightChanged: driver.height = height
        Component.onCompleted: {
            driver.width = width
            driver.height = height
        }
        Shape {
            objectName: history.shapeName
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.tftActiveColour
                strokeWidth: 1
                fillColor: "#333cb043"
                PathPainterPath { path: history.driver.path }
            }
        }
    }

    // Scrolls when the two columns are taller than the popup.
    Flickable {
        id: scroller
        objectName: "dynamicsScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: columns.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
        }

        RowLayout {
            id: columns
            width: scroller.width - scrollBar.width
            spacing: Theme.majorSpacing

            // Compressor.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Theme.minorSpacing

                RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Compressor: %1").arg(page.channel.numberedName)
                        font.bold: true
                    }
                    Button {
                        objectName: "compMulti" + page.n
                        text: "Multi"
                        onClicked: Strovel.compMultiControl.requestOpenForInput(page.channel, false, true)
                    }
                }
                CompressorGraph {
                    Layout.preferredWidth: 200
                    Layout.preferredHeight: 200
                    backend: page.comp
                }
                RowLayout {
                    HandleToggle {
                        objectName: "compBypass" + page.n
                        text: qsTr("Bypass")
                        param: page.comp.bypassDriver
                    }
                    HandleToggle {
                        objectName: "compSoftKnee" + page.n
                        text: qsTr("Soft knee")
                        param: page.comp.softKneeDriver
                    }
                    HandleComboBox {
                        objectName: "compType" + page.n
                        param: page.comp.typeDriver
                        model: [qsTr("Type 1"), qsTr("Type 2")]
                    }
                }
                DriverRow {
                    label: qsTr("Threshold")
                    sliderName: "compThreshold" + page.n
                    driver: page.comp.thresholdDriver
                    format: page.gainFormat
                }
                // The ratio is an index: its text comes from the backend, not a format.
                RowLayout {
                    spacing: Theme.minorSpacing
                    Label {
                        Layout.preferredWidth: 90
                        text: qsTr("Ratio")
                    }
                    HandleSlider {
                        objectName: "compRatio" + page.n
                        Layout.fillWidth: true
                        Layout.minimumWidth: 160
                        param: page.comp.ratioDriver
                    }
                    Label {
                        objectName: "compRatioText" + page.n
                        Layout.preferredWidth: 70
                        // The ratio's index changes with the driver; the backend reads it.
                        text: page.comp.ratioDriver.networkValue >= 40
                              ? qsTr("Infinity")
                              : page.comp.actualRatio().toFixed(2) + " : 1"
                    }
                }
                DriverRow {
                    label: qsTr("Attack")
                    driver: page.comp.attackDriver
                    format: page.timeFormat
                }
                DriverRow {
                    label: qsTr("Release")
                    driver: page.comp.releaseDriver
                    format: page.timeFormat
                }
                DriverRow {
                    label: qsTr("Make-up")
                    driver: page.comp.gainDriver
                    format: page.gainFormat
                }
                RowLayout {
                    Label { text: qsTr("Side chain") }
                    Button {
                        objectName: "compSideChain" + page.n
                        Layout.preferredWidth: 200
                        text: page.comp.sideChainSourceString
                        onClicked: page.openSideChain(page.comp)
                    }
                    MeterBar { param: page.comp.meterSCDriver }
                }
                SideChainFilter {
                    filter: page.comp.sideChainPEQBackend
                    prefix: "comp"
                }
                MeterBar {
                    objectName: "compGRMeter" + page.n
                    param: page.comp.meterGRDriver
                }
                History {
                    shapeName: "compGRHistory" + page.n
                    driver: page.comp.historyGRDriver
                }
            }

            // Gate.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Theme.minorSpacing

                Label {
                    text: qsTr("Gate")
                    font.bold: true
                }
                RowLayout {
                    HandleToggle {
                        objectName: "gateBypass" + page.n
                        text: qsTr("Bypass")
                        param: page.gate.bypassDriver
                    }
                    HandleComboBox {
                        objectName: "gateType" + page.n
                        param: page.gate.typeDriver
                        model: [qsTr("Gate"), qsTr("Ducker")]
                    }
                }
                DriverRow {
                    label: qsTr("Threshold")
                    sliderName: "gateThreshold" + page.n
                    driver: page.gate.thresholdDriver
                    format: page.gainFormat
                }
                DriverRow {
                    label: qsTr("Depth")
                    driver: page.gate.depthDriver
                    format: page.gainFormat
                }
                DriverRow {
                    label: qsTr("Attack")
                    driver: page.gate.attackDriver
                    format: page.timeFormat
                }
                DriverRow {
                    label: qsTr("Hold")
                    driver: page.gate.holdDriver
                    format: page.timeFormat
                }
                DriverRow {
                    label: qsTr("Release")
                    driver: page.gate.releaseDriver
                    format: page.timeFormat
                }
                RowLayout {
                    Label { text: qsTr("Side chain") }
                    Button {
                        objectName: "gateSideChain" + page.n
                        Layout.preferredWidth: 200
                        text: page.gate.sideChainSourceString
                        onClicked: page.openSideChain(page.gate)
                    }
                    MeterBar { param: page.gate.meterGateSCDriver }
                }
                SideChainFilter {
                    filter: page.gate.sideChainPEQBackend
                    prefix: "gate"
                }
                MeterBar {
                    objectName: "gateGRMeter" + page.n
                    param: page.gate.meterGateGRDriver
                }
                History {
                    shapeName: "gateGRHistory" + page.n
                    driver: page.gate.historyGateGRDriver
                }
            }
        }
    }

    // The side-chain key filter: bypass, band pass, high- and low-pass frequencies.
    component SideChainFilter: ColumnLayout {
        id: scf
        required property SideChainPEQDriverInterface filter
        property string prefix: ""
        RowLayout {
            Label { text: qsTr("Key filter") }
            HandleToggle {
                objectName: scf.prefix + "SCFBypass" + page.n
                text: qsTr("Bypass")
                param: scf.filter.bypassDriver
            }
            HandleToggle {
                objectName: scf.prefix + "SCFBandPass" + page.n
                text: qsTr("Band pass")
                param: scf.filter.bandPassEnableDriver
            }
        }
        DriverRow {
            label: qsTr("High pass")
            sliderName: scf.prefix + "SCFHighPass" + page.n
            driver: scf.filter.hpfFreqDriver
            format: page.frequencyFormat
        }
        DriverRow {
            label: qsTr("Low pass")
            sliderName: scf.prefix + "SCFLowPass" + page.n
            driver: scf.filter.lpfFreqDriver
            format: page.frequencyFormat
        }
    }

    GridSelectionTabsPopup {
        id: sideChainPopup
        objectName: "gridSelectionTabsPopup"
    }
}
