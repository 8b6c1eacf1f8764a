import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import ThemeColours 1.0
import VXQml 2.0
import Vosker 1.0
import VXDrivers 1.0
import VoskerComponents 1.0

// One input channel's compressor and gate: thresholds, times, ratio, make-up gain, depth,
// knee, type and bypass; the side-chain source popup, the side-chain filter, the
// side-chain meters and the gain-reduction histories.
Pane {
    id: page
    objectName: "inputDynamicsPage"

    required property var channel
    readonly property int n: channel !== null ? channel.channelNumber : 0
    readonly property var comp: channel !== null ? channel.compressorBackend : null
    readonly property var gate: channel !== null ? channel.gateBackend : null
    readonly property VXCCFormat gainFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }
    readonly property VXCCFormat timeFormat: VXCCFormat {
        vxCCType: VXCCFormat.TIME_SEC
    }

    // Opens the side-chain popup of a compressor or gate backend.
    function openSideChain(backend) {
        if (backend !== null)
            sideChainPopup.openSelection(backend.createSideChainSelectGrid())
    }

    // A labelled slider and value edit over one continuous driver.
    component DriverRow: RowLayout {
        id: row
        property string label: ""
        property string sliderName: ""
        property var driver: null
        property var format: null
        spacing: Theme.minorSpacing
        Label {
            Layout.preferredWidth: 90
            text: row.label
        }
        VoskerSlider {
            objectName: row.sliderName
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            networkValue: row.driver !== null ? row.driver.networkValue : 0
            min: row.driver !== null ? row.driver.min : 0
            max: row.driver !== null ? row.driver.max : 1
            enabled: row.driver !== null
            onNetworkValueEdited: (word) => {
                if (row.driver !== null)
                    row.driver.networkValue = word
            }
        }
        VoskerValueEdit {
            Layout.fillWidth: false
            Layout.preferredWidth: 110
            visible: row.format !== null
            driver: row.driver
            format: row.format
        }
    }

    // A bar over a meter driver's level.
    component MeterBar: Rectangle {
        id: bar
        property var driver: null
        implicitWidth: 160
        implicitHeight: 12
        color: "black"
        border.color: Theme.tftActiveColour
        Rectangle {
            x: 1
            y: 1
            height: parent.height - 2
            width: (parent.width - 2) * (bar.driver !== null ? bar.driver.value : 0)
            color: "#3cb043"
        }
    }

    // A switch over a bool driver.
    component DriverToggle: VoskerToggleButton {
        id: toggle
        property var driver: null
        value: driver !== null && driver.value
        enabled: driver !== null
        onValueEdited: (on) => {
            if (toggle.driver !== null)
                toggle.driver.value = on
        }
    }

    // Gain-reduction history: the page gives the driver its size, the driver the path.
    component History: Rectangle {
        id: history
        property var driver: null
        property string shapeName: ""
        Layout.fillWidth: true
        Layout.preferredHeight: 90
        color: "#1c1c1c"
        border.color: Theme.tftActiveColour
        clip: true
        onWidthChanged: if (driver !== null) driver.width = width
        onHeightChanged: if (driver !== null) driver.height = height
        onDriverChanged: {
            if (driver !== null) {
                driver.width = width
                driver.height = height
            }
        }
        Shape {
            objectName: history.shapeName
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.tftActiveColour
                strokeWidth: 1
                fillColor: "#333cb043"
                PathPainterPath { path: history.driver !== null ? history.driver.path : null }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.majorSpacing

        // Compressor.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Theme.minorSpacing

            Label {
                text: page.channel !== null ? qsTr("Compressor: %1").arg(page.channel.numberedName) : ""
                font.bold: true
            }
            RowLayout {
                DriverToggle {
                    objectName: "compBypass" + page.n
                    text: qsTr("Bypass")
                    driver: page.comp !== null ? page.comp.bypassDriver : null
                }
                DriverToggle {
                    objectName: "compSoftKnee" + page.n
                    text: qsTr("Soft knee")
                    driver: page.comp !== null ? page.comp.softKneeDriver : null
                }
                ComboBox {
                    objectName: "compType" + page.n
                    readonly property var driver: page.comp !== null ? page.comp.typeDriver : null
                    model: [qsTr("Type 1"), qsTr("Type 2")]
                    enabled: driver !== null
                    currentIndex: driver !== null ? Math.min(driver.value, 1) : 0
                    onActivated: (index) => {
                        if (driver !== null)
                            driver.value = index
                    }
                }
            }
            DriverRow {
                label: qsTr("Threshold")
                sliderName: "compThreshold" + page.n
                driver: page.comp !== null ? page.comp.thresholdDriver : null
                format: page.gainFormat
            }
            RowLayout {
                DriverRow {
                    Layout.fillWidth: true
                    label: qsTr("Ratio")
                    sliderName: "compRatio" + page.n
                    driver: page.comp !== null ? page.comp.ratioDriver : null
                }
                Label {
                    objectName: "compRatioText" + page.n
                    Layout.preferredWidth: 70
                    // The ratio's index changes with the driver; the backend reads it.
                    text: page.comp !== null && page.comp.ratioDriver !== null
                          ? (page.comp.ratioDriver.networkValue >= 40
                             ? qsTr("Infinity")
                             : page.comp.actualRatio().toFixed(2) + " : 1")
                          : ""
                }
            }
            DriverRow {
                label: qsTr("Attack")
                driver: page.comp !== null ? page.comp.attackDriver : null
                format: page.timeFormat
            }
            DriverRow {
                label: qsTr("Release")
                driver: page.comp !== null ? page.comp.releaseDriver : null
                format: page.timeFormat
            }
            DriverRow {
                label: qsTr("Make-up")
                driver: page.comp !== null ? page.comp.gainDriver : null
                format: page.gainFormat
            }
            RowLayout {
                Label { text: qsTr("Side chain") }
                Button {
                    objectName: "compSideChain" + page.n
                    Layout.preferredWidth: 200
                    text: page.comp !== null ? page.comp.sideChainSourceString : ""
                    enabled: page.comp !== null
                    onClicked: page.openSideChain(page.comp)
                }
                MeterBar { driver: page.comp !== null ? page.comp.meterSCDriver : null }
            }
            SideChainFilter {
                filter: page.comp !== null ? page.comp.sideChainPEQBackend : null
                prefix: "comp"
            }
            MeterBar {
                objectName: "compGRMeter" + page.n
                driver: page.comp !== null ? page.comp.meterGRDriver : null
            }
            History {
                shapeName: "compGRHistory" + page.n
                driver: page.comp !== null ? page.comp.historyGRDriver : null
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
                DriverToggle {
                    objectName: "gateBypass" + page.n
                    text: qsTr("Bypass")
                    driver: page.gate !== null ? page.gate.bypassDriver : null
                }
                ComboBox {
                    objectName: "gateType" + page.n
                    readonly property var driver: page.gate !== null ? page.gate.typeDriver : null
                    model: [qsTr("Gate"), qsTr("Ducker")]
                    enabled: driver !== null
                    currentIndex: driver !== null ? Math.min(driver.value, 1) : 0
                    onActivated: (index) => {
                        if (driver !== null)
                            driver.value = index
                    }
                }
            }
            DriverRow {
                label: qsTr("Threshold")
                sliderName: "gateThreshold" + page.n
                driver: page.gate !== null ? page.gate.thresholdDriver : null
                format: page.gainFormat
            }
            DriverRow {
                label: qsTr("Depth")
                driver: page.gate !== null ? page.gate.depthDriver : null
                format: page.gainFormat
            }
            DriverRow {
                label: qsTr("Attack")
                driver: page.gate !== null ? page.gate.attackDriver : null
                format: page.timeFormat
            }
            DriverRow {
                label: qsTr("Hold")
                driver: page.gate !== null ? page.gate.holdDriver : null
                format: page.timeFormat
            }
            DriverRow {
                label: qsTr("Release")
                driver: page.gate !== null ? page.gate.releaseDriver : null
                format: page.timeFormat
            }
            RowLayout {
                Label { text: qsTr("Side chain") }
                Button {
                    objectName: "gateSideChain" + page.n
                    Layout.preferredWidth: 200
                    text: page.gate !== null ? page.gate.sideChainSourceString : ""
                    enabled: page.gate !== null
                    onClicked: page.openSideChain(page.gate)
                }
                MeterBar { driver: page.gate !== null ? page.gate.meterGateSCDriver : null }
            }
            SideChainFilter {
                filter: page.gate !== null ? page.gate.sideChainPEQBackend : null
                prefix: "gate"
            }
            MeterBar {
                objectName: "gateGRMeter" + page.n
                driver: page.gate !== null ? page.gate.meterGateGRDriver : null
            }
            History {
                shapeName: "gateGRHistory" + page.n
                driver: page.gate !== null ? page.gate.historyGateGRDriver : null
            }
        }
    }

    // The side-chain key filter: bypass, band pass, high- and low-pass frequencies.
    component SideChainFilter: ColumnLayout {
        id: scf
        property var filter: null
        property string prefix: ""
        RowLayout {
            Label { text: qsTr("Key filter") }
            DriverToggle {
                objectName: scf.prefix + "SCFBypass" + page.n
                text: qsTr("Bypass")
                driver: scf.filter !== null ? scf.filter.bypassDriver : null
            }
            DriverToggle {
                objectName: scf.prefix + "SCFBandPass" + page.n
                text: qsTr("Band pass")
                driver: scf.filter !== null ? scf.filter.bandPassEnableDriver : null
            }
        }
        DriverRow {
            label: qsTr("High pass")
            sliderName: scf.prefix + "SCFHighPass" + page.n
            driver: scf.filter !== null ? scf.filter.hpfFreqDriver : null
        }
        DriverRow {
            label: qsTr("Low pass")
            sliderName: scf.prefix + "SCFLowPass" + page.n
            driver: scf.filter !== null ? scf.filter.lpfFreqDriver : null
        }
    }

    GridSelectionTabsPopup {
        id: sideChainPopup
        objectName: "gridSelectionTabsPopup"
    }
}
