pragma ComponentBehavior: Bound
// Lint exceptions: PathPainterPath builds on Qt Quick's private API outside the module's library
// and is registered by hand; the equaliser's driver property is typed by an interface the module's
// type information cannot describe.
// qmllint disable import type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import ZMXStrovel

// One input channel's parametric EQ: the response graph with a handle per band, and per
// band its type and bypass; the whole EQ's bypass and reset.
Pane {
    id: page
    objectName: "inputEQPage"

    required property var channel
    readonly property var eqInterface: channel.bandDriverInterface
    readonly property var bandColours: ["#e0563b", "#e0a03b", "#c8d23c", "#4fc94f", "#3bc9c0", "#3b8be0",
                                        "#8a5be0", "#e05bb6"]
    property int selectedBand: -1
    readonly property bool bandSelected: selectedBand >= 0
    // The selected band's drivers (the first band's while none is selected).
    readonly property var selectedDrivers: eqInterface.bands[Math.max(selectedBand, 0)]
    readonly property VXCCFormat frequencyFormat: VXCCFormat {
        vxCCType: VXCCFormat.FREQ_HZ
    }
    readonly property VXCCFormat gainFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    PEQQmlBackEnd {
        id: backend
        driver: page.eqInterface
        width: graph.width
        height: graph.height
        xScaleMargin: 18
        yScaleMargin: 26
        bandList: [
            PEQQmlBand { bandColour: page.bandColours[0] },
            PEQQmlBand { bandColour: page.bandColours[1] },
            PEQQmlBand { bandColour: page.bandColours[2] },
            PEQQmlBand { bandColour: page.bandColours[3] },
            PEQQmlBand { bandColour: page.bandColours[4] },
            PEQQmlBand { bandColour: page.bandColours[5] },
            PEQQmlBand { bandColour: page.bandColours[6] },
            PEQQmlBand { bandColour: page.bandColours[7] }
        ]
    }

    function selectBand(selected) {
        selectedBand = selected
        for (let i = 0; i < backend.bandList.length; ++i)
            backend.bandList[i].bandSelected = (i === selected)
    }

    // Measures the widest type name. Shown but transparent and outside every layout: a
    // hidden combo box does not measure its texts.
    ComboBox {
        id: typeSizer
        opacity: 0
        enabled: false
        model: backend.bandTypeNames
        implicitContentWidthPolicy: ComboBox.WidestText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Label {
            text: qsTr("EQ: %1").arg(page.channel.numberedName)
            font.bold: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#1c1c1c"
            clip: true

            Item {
                id: graph
                objectName: "peqGraph"
                property bool overviewMode: false
                anchors.fill: parent

                Component.onCompleted: {
                    page.channel.linkEqualiser()
                    backend.allowSizeChanges = true
                    backend.setQMLPEQObjectAndStart(graph)
                }

                MouseArea {
                    anchors.fill: parent
                    onWheel: (wheel) => backend.setPinchDelta(wheel.angleDelta.y > 0 ? 1 : -1)
                }

                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: "#3a3a3a"
                        strokeWidth: 1
                        fillColor: "transparent"
                        PathPainterPath { path: backend.svgPathDataScaleMinor }
                    }
                    ShapePath {
                        strokeColor: "#707070"
                        strokeWidth: 1
                        fillColor: "transparent"
                        PathPainterPath { path: backend.svgPathDataScaleMajor }
                    }
                    ShapePath {
                        strokeColor: "transparent"
                        fillColor: "#3357c957"
                        PathPainterPath { path: backend.combinedPath }
                    }
                }

                Repeater {
                    model: backend.bandList
                    delegate: Shape {
                        id: bandShape
                        required property var modelData
                        anchors.fill: parent
                        opacity: modelData.bypassed ? 0.3 : 1.0
                        ShapePath {
                            strokeColor: bandShape.modelData.bandColour
                            strokeWidth: 1
                            fillColor: "transparent"
                            PathPainterPath { path: bandShape.modelData.linePath }
                        }
                    }
                }

                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: backend.fullyBypassed ? "#808080" : "white"
                        strokeWidth: 2
                        fillColor: "transparent"
                        PathPainterPath { path: backend.combinedPathLine }
                    }
                }

                Repeater {
                    model: backend.scaleTextList
                    delegate: Label {
                        required property var modelData
                        x: modelData.position.x - width / 2
                        y: modelData.position.y - height / 2
                        text: modelData.scaleText
                        color: "#a0a0a0"
                        font.pixelSize: 11
                    }
                }

                Repeater {
                    model: backend.bandList
                    delegate: Rectangle {
                        id: handle
                        required property var modelData
                        required property int index
                        objectName: "peqBandHandle" + index
                        width: 18
                        height: 18
                        radius: 9
                        x: modelData.graphDragPoint.x - width / 2
                        y: modelData.graphDragPoint.y - height / 2
                        color: modelData.bandColour
                        border.color: "white"
                        border.width: modelData.bandSelected ? 3 : 1
                        Label {
                            anchors.centerIn: parent
                            text: handle.index + 1
                            font.pixelSize: 10
                            color: "black"
                        }
                        MouseArea {
                            anchors.fill: parent
                            preventStealing: true
                            onPressed: page.selectBand(handle.index)
                            onPositionChanged: (mouse) => {
                                const p = mapToItem(graph, mouse.x, mouse.y)
                                handle.modelData.setDragPos(Math.round(p.x), Math.round(p.y))
                            }
                            onWheel: (wheel) => backend.setPinchDelta(wheel.angleDelta.y > 0 ? 1 : -1)
                        }
                    }
                }
            }
        }

        // Per band its type and bypass; two rows of four when eight do not fit, so that
        // no type name is cut.
        GridLayout {
            id: bandControls
            objectName: "peqBandControls"
            Layout.fillWidth: true
            columns: page.availableWidth >= 8 * typeSizer.implicitWidth + 7 * columnSpacing ? 8 : 4
            columnSpacing: Theme.minorSpacing
            rowSpacing: Theme.minorSpacing

            Repeater {
                model: 8
                delegate: ColumnLayout {
                    id: band
                    required property int index
                    readonly property var drivers: page.eqInterface.bands[index]
                    Layout.fillWidth: true
                    spacing: 2
                    ComboBox {
                        objectName: "peqBandType" + band.index
                        Layout.fillWidth: true
                        Layout.minimumWidth: implicitWidth
                        implicitContentWidthPolicy: ComboBox.WidestText
                        model: backend.bandTypeNames
                        currentIndex: band.drivers.peqTypeValue
                        onActivated: (chosen) => band.drivers.peqTypeValue = chosen
                    }
                    Button {
                        objectName: "peqBandBypass" + band.index
                        Layout.fillWidth: true
                        text: qsTr("Bypass %1").arg(band.index + 1)
                        checkable: true
                        checked: band.drivers.bypassDriver.value
                        onToggled: band.drivers.bypassDriver.set(checked)
                    }
                }
            }
        }

        // The selected band's frequency and gain, shown and typed, and its width as Q.
        RowLayout {
            spacing: Theme.majorSpacing
            Label {
                text: page.selectedBand >= 0 ? qsTr("Band %1").arg(page.selectedBand + 1) : qsTr("No band selected")
            }
            Label {
                text: qsTr("Frequency")
            }
            VoskerValueEdit {
                objectName: "peqBandFrequencyEdit"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                enabled: page.bandSelected
                opacity: page.bandSelected ? 1 : 0
                driver: page.selectedDrivers.frequencyDriver
                format: page.frequencyFormat
            }
            Label {
                text: qsTr("Gain")
            }
            VoskerValueEdit {
                objectName: "peqBandGainEdit"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                enabled: page.bandSelected
                opacity: page.bandSelected ? 1 : 0
                driver: page.selectedDrivers.gainDriver
                format: page.gainFormat
            }
            Label {
                text: qsTr("Q")
            }
            Label {
                objectName: "peqBandWidthText"
                Layout.preferredWidth: 60
                text: page.bandSelected ? (page.selectedDrivers.widthDriver.networkValue / 256).toFixed(2) : ""
            }
        }

        RowLayout {
            spacing: Theme.majorSpacing
            Button {
                objectName: "peqEqBypass"
                text: qsTr("Bypass EQ")
                checkable: true
                checked: page.eqInterface.bypassDriver.value
                onToggled: page.eqInterface.bypassDriver.set(checked)
            }
            Button {
                objectName: "peqReset"
                text: qsTr("Reset EQ")
                onClicked: page.eqInterface.reset()
            }
        }
    }
}
