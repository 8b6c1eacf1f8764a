pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// One channel's strip, for input channels and zones alike: number, colour, name, delay
// and its bypass, post-fader meter, fader, the EQ and dynamics buttons and mute. A page
// puts its own controls after the name (leading), after the fader (afterFader), at the
// end (trailing) and in a row below (below), and names every part through names: colour,
// name, delay, delayBypass, meter, meterLevel (plain bars only), meterPeak, rhsMeter, fader,
// faderEdit, eq, dyn, mute.
//
// The number, colour and name stay at frozenX, over what scrolls beneath them: in a list
// wider than its view they stay in view when frozenX follows the list's contentX.
Item {
    id: strip

    // The channel's backend: colour, faderDriver, muteSwitchDriver, delayValueDriver,
    // delayBypassDriver, meterDriver and rhsMeterDriver.
    required property var channel
    required property var names
    required property VXCCFormat faderFormat
    required property string labelText
    required property string nameText
    property string labelName: ""
    property int labelWidth: 52
    property int labelAlignment: Text.AlignRight
    property int nameWidth: 200
    property int nameMaxLength: 32767
    // Several pasted lines name this channel and the ones after it.
    property bool pastesNames: false
    // A pair's right half's meter below the left half's.
    property bool showsRhsMeter: false
    property bool showsPeak: false
    // The factory's gradient meters in place of plain bars.
    property bool clipMeters: false
    property int meterHeight: 12
    property int delayWidth: 100
    property real frozenX: 0
    property alias leading: leadingSlot.data
    property alias afterFader: afterFaderSlot.data
    property alias trailing: trailingSlot.data
    property alias below: belowSlot.data
    // The width of the number, colour and name, and of the whole strip unscrolled.
    readonly property real frozenWidth: frozen.implicitWidth + Theme.majorSpacing

    readonly property VXCCFormat delayFormat: VXCCFormat {
        vxCCType: VXCCFormat.DELAY_TIME_SAMPLES
    }

    signal colourClicked()
    signal nameEdited(string text)
    signal eqClicked()
    signal dynClicked()
    signal libraryClicked()

    implicitWidth: frozenWidth + scrolled.implicitWidth
    implicitHeight: Math.max(frozen.implicitHeight, scrolled.implicitHeight)

    ColumnLayout {
        id: scrolled
        x: strip.frozenWidth
        width: Math.max(implicitWidth, strip.width - strip.frozenWidth)
        spacing: Theme.minorSpacing

        RowLayout {
            id: mainRow
            Layout.fillWidth: true
            spacing: Theme.majorSpacing

            RowLayout {
                id: leadingSlot
                visible: children.length > 0
                spacing: Theme.majorSpacing
            }
            StripSlider {
                sliderName: strip.names.delay
                label: qsTr("Delay")
                sliderWidth: strip.delayWidth
                format: strip.delayFormat
                param: strip.channel.delayValueDriver
            }
            HandleToggle {
                objectName: strip.names.delayBypass
                text: qsTr("Byp")
                param: strip.channel.delayBypassDriver
            }
            // Post-fader level (and peak), and the right half's for a pair.
            Column {
                id: meterColumn
                spacing: 2
                readonly property var drivers: strip.showsRhsMeter && strip.channel.rhsMeterDriver.valid
                                               ? [strip.channel.meterDriver, strip.channel.rhsMeterDriver]
                                               : [strip.channel.meterDriver]
                Repeater {
                    model: strip.clipMeters ? [] : meterColumn.drivers
                    delegate: MeterBar {
                        required property var modelData
                        required property int index
                        objectName: index === 0 ? strip.names.meter : strip.names.rhsMeter
                        levelName: index === 0 ? strip.names.meterLevel : ""
                        peakName: index === 0 ? strip.names.meterPeak : ""
                        width: 80
                        height: strip.meterHeight
                        param: modelData
                        showPeak: strip.showsPeak
                    }
                }
                // A vertical meter turned so that its bottom is on the left.
                Repeater {
                    model: strip.clipMeters ? meterColumn.drivers : []
                    delegate: Item {
                        id: meterCell
                        required property var modelData
                        required property int index
                        width: 80
                        height: strip.meterHeight
                        ClipMeter {
                            objectName: meterCell.index === 0 ? strip.names.meter : strip.names.rhsMeter
                            anchors.centerIn: parent
                            width: meterCell.height
                            height: meterCell.width
                            rotation: 90
                            value: meterCell.modelData.value
                            bottomOfMeter: meterCell.modelData.bottomOfMeter
                            topOfMeter: meterCell.modelData.topOfMeter
                        }
                        Rectangle {
                            objectName: meterCell.index === 0 ? strip.names.meterPeak : ""
                            visible: strip.showsPeak
                            y: 1
                            height: parent.height - 2
                            width: 2
                            x: 1 + (parent.width - 4) * meterCell.modelData.peak
                            color: "#e8c000"
                        }
                    }
                }
            }
            StripSlider {
                Layout.fillWidth: true
                sliderName: strip.names.fader
                editName: strip.names.faderEdit
                label: qsTr("Fader")
                sliderWidth: 160
                fillsWidth: true
                format: strip.faderFormat
                param: strip.channel.faderDriver
            }
            RowLayout {
                id: afterFaderSlot
                visible: children.length > 0
                spacing: Theme.majorSpacing
            }
            Button {
                objectName: strip.names.eq
                text: qsTr("EQ")
                onClicked: strip.eqClicked()
            }
            Button {
                objectName: strip.names.dyn
                text: qsTr("Dyn")
                onClicked: strip.dynClicked()
            }
            HandleToggle {
                objectName: strip.names.mute
                text: qsTr("Mute")
                param: strip.channel.muteSwitchDriver
            }
            RowLayout {
                id: trailingSlot
                visible: children.length > 0
                spacing: Theme.majorSpacing
            }
        }
        ColumnLayout {
            id: belowSlot
            visible: children.length > 0
            spacing: Theme.minorSpacing
        }
    }

    // Number, colour and name, over the strip's scrolled part.
    Rectangle {
        x: strip.frozenX
        z: 1
        width: strip.frozenWidth
        height: strip.height
        color: Theme.mainThemeColour

        // What scrolled beneath takes no click through it.
        MouseArea {
            anchors.fill: parent
        }
        RowLayout {
            id: frozen
            height: mainRow.height
            spacing: Theme.majorSpacing

            Label {
                objectName: strip.labelName
                Layout.preferredWidth: strip.labelWidth
                text: strip.labelText
                horizontalAlignment: strip.labelAlignment
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: strip.names.colour
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 4
                color: strip.channel.colour
                border.color: Theme.tftActiveColour
                MouseArea {
                    anchors.fill: parent
                    onClicked: strip.colourClicked()
                }
            }
            TextField {
                objectName: strip.names.name
                // The library button takes its room from the name: the strip keeps its width.
                Layout.preferredWidth: strip.nameWidth - (libraryButton.visible ? libraryButton.Layout.preferredWidth + frozen.spacing : 0)
                text: strip.nameText
                maximumLength: strip.nameMaxLength
                selectByMouse: true
                onEditingFinished: strip.nameEdited(text)
                Keys.onPressed: (event) => {
                    if (strip.pastesNames && event.matches(StandardKey.Paste)) {
                        pasteBuffer.text = ""
                        pasteBuffer.paste()
                        if (pasteBuffer.text.indexOf("\n") >= 0) {
                            strip.channel.pasteMultiple(pasteBuffer.text)
                            event.accepted = true
                        }
                    }
                }
                TextEdit {
                    id: pasteBuffer
                    visible: false
                }
            }
            Button {
                id: libraryButton
                objectName: strip.names.library || ""
                visible: strip.names.library !== undefined
                Layout.preferredWidth: 48
                text: qsTr("Lib")
                onClicked: strip.libraryClicked()
            }
        }
    }
}
