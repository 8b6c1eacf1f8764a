import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0

// One channel's strip, for input channels and zones alike: number, colour, name, delay
// and its bypass, post-fader meter, fader, the EQ and dynamics buttons and mute. A page
// puts its own controls after the name (leading), after the fader (afterFader) and at
// the end (trailing), and names every part through names: colour, name, delay,
// delayBypass, meter, meterLevel, meterPeak, rhsMeter, fader, faderEdit, eq, dyn, mute.
RowLayout {
    id: strip

    // The channel's backend: colour, faderDriver, muteSwitchDriver, delayValueDriver,
    // delayBypassDriver, meterDriver and rhsMeterDriver.
    required property var channel
    required property var names
    required property var faderFormat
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
    property int meterHeight: 12
    property int delayWidth: 100
    property alias leading: leadingSlot.data
    property alias afterFader: afterFaderSlot.data
    property alias trailing: trailingSlot.data

    signal colourClicked()
    signal nameEdited(string text)
    signal eqClicked()
    signal dynClicked()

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
        Layout.preferredWidth: strip.nameWidth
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
    RowLayout {
        id: leadingSlot
        visible: children.length > 0
        spacing: Theme.majorSpacing
    }
    HandleSlider {
        objectName: strip.names.delay
        Layout.preferredWidth: strip.delayWidth
        param: strip.channel.delayValueDriver
    }
    HandleToggle {
        objectName: strip.names.delayBypass
        text: qsTr("Byp")
        param: strip.channel.delayBypassDriver
    }
    // Post-fader level (and peak), and the right half's for a pair.
    Column {
        spacing: 2
        Repeater {
            model: strip.showsRhsMeter && strip.channel.rhsMeterDriver.valid
                   ? [strip.channel.meterDriver, strip.channel.rhsMeterDriver] : [strip.channel.meterDriver]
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
    }
    HandleSlider {
        objectName: strip.names.fader
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        param: strip.channel.faderDriver
    }
    VoskerValueEdit {
        objectName: strip.names.faderEdit
        Layout.fillWidth: false
        Layout.preferredWidth: 100
        driver: strip.channel.faderDriver
        format: strip.faderFormat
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
