pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The compressor multi-edit primary's controls: its curve with handles, meters, type,
// times, knee, IN and the level edits. Each interaction ends with an undo point.
RowLayout {
    id: controls

    // The editor's primary member.
    required property var member
    readonly property var editor: Strovel.compMultiControl
    readonly property VXCCFormat gainFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }
    readonly property VXCCFormat timeFormat: VXCCFormat {
        vxCCType: VXCCFormat.TIME_SEC
    }
    function done() { editor.requestHistoryPoint() }

    spacing: Theme.minorSpacing

    Timer {
        id: afterToggle
        interval: 0
        onTriggered: controls.done()
    }

    MeterBar { param: controls.member.scMeterDriver }
    CompressorGraph {
        Layout.preferredWidth: 180
        Layout.preferredHeight: 180
        backend: controls.member
        multiMember: true
    }
    MeterBar {
        param: controls.member.grMeterDriver
        opacity: controls.member !== null && controls.member.bypassDriver.value ? 0.4 : 1
    }
    GridLayout {
        columns: 2
        columnSpacing: Theme.minorSpacing
        Label { text: qsTr("Type") }
        RowLayout {
            objectName: "multiPrimaryType"
            Repeater {
                model: ["Peak", "RMS"]
                delegate: RadioButton {
                    required property string modelData
                    required property int index
                    objectName: "multiPrimaryType" + modelData
                    text: modelData
                    checked: controls.member !== null && controls.member.typeDriver.value === index
                    onClicked: {
                        controls.member.typeDriver.value = index
                        controls.done()
                    }
                }
            }
        }
        Label { text: qsTr("Attack") }
        VoskerValueEdit {
            objectName: "multiPrimaryAttack"
            driver: controls.member.attackDriver
            format: controls.timeFormat
            onEdited: controls.done()
        }
        Label { text: qsTr("Release") }
        VoskerValueEdit {
            objectName: "multiPrimaryRelease"
            driver: controls.member.releaseDriver
            format: controls.timeFormat
            onEdited: controls.done()
        }
        Label { text: qsTr("Soft Knee") }
        HandleToggle {
            objectName: "multiPrimaryKnee"
            param: controls.member.softKneeDriver
            // The toggle sets its handle first; the point follows on the next turn.
            onClicked: afterToggle.restart()
        }
        Label { text: "IN" }
        Switch {
            objectName: "multiPrimaryIn"
            checked: controls.member !== null && !controls.member.bypassDriver.value
            onToggled: {
                controls.member.bypassDriver.value = !checked
                controls.done()
            }
        }
    }
    GridLayout {
        columns: 2
        columnSpacing: Theme.minorSpacing
        Label { text: qsTr("Ratio") }
        HandleSlider {
            objectName: "multiPrimaryRatio"
            Layout.preferredWidth: 160
            param: controls.member.ratioDriver
            onPressedChanged: if (!pressed) controls.done()
        }
        Label { text: qsTr("Threshold") }
        VoskerValueEdit {
            objectName: "multiPrimaryThreshold"
            driver: controls.member.thresholdDriver
            format: controls.gainFormat
            onEdited: controls.done()
        }
        Label { text: qsTr("Gain") }
        VoskerValueEdit {
            objectName: "multiPrimaryGain"
            driver: controls.member.gainDriver
            format: controls.gainFormat
            onEdited: controls.done()
        }
    }
}
