// A check page for the library bindings: a text field on a string driver, a combo box on
// a list backend, a slider on a continuous backend and four meter-hub drivers as bars.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root

    required property QtObject textDriver
    required property QtObject listBackend
    required property QtObject levelBackend
    required property var meters

    width: 660
    height: 360
    color: "#20242a"

    Column {
        x: 20
        y: 20
        spacing: 18

        Label {
            text: "Input name"
            color: "#e0e0e0"
        }
        TextField {
            objectName: "nameField"
            width: 300
            text: root.textDriver.value
            onEditingFinished: root.textDriver.value = text
        }
        Label {
            text: "Polarity: " + root.listBackend.currentDescription
            color: "#e0e0e0"
        }
        ComboBox {
            objectName: "choiceBox"
            width: 300
            model: root.listBackend.descriptions
            textRole: "qtVariant"
            currentIndex: root.listBackend.currentIndex
            onActivated: (index) => { root.listBackend.currentIndex = index }
        }
        Label {
            text: "Gain " + root.levelBackend.network_value
            color: "#e0e0e0"
        }
        Item {
            width: 300
            height: 40

            Slider {
                id: slider
                objectName: "levelSlider"
                anchors.fill: parent
                from: 0
                to: 1
                value: root.levelBackend.value
                onMoved: root.levelBackend.value = value
            }
            // 0 dB on the slider's track.
            Rectangle {
                objectName: "zeroMark"
                x: slider.leftPadding + root.levelBackend.zeroValue * (slider.availableWidth - 1)
                y: 0
                width: 2
                height: 8
                color: "#f0d020"
            }
        }
    }

    Row {
        x: 380
        y: 20
        spacing: 16

        Repeater {
            model: root.meters

            delegate: Rectangle {
                id: meter

                required property var modelData

                width: 40
                height: 300
                color: "#101010"
                border.color: "#808080"

                Rectangle {
                    objectName: "meterBar"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.height * meter.modelData.value
                    color: "#30c050"
                }
                Rectangle {
                    objectName: "peakLine"
                    y: Math.min(parent.height - 2, parent.height * (1 - meter.modelData.peak))
                    width: parent.width
                    height: 2
                    color: "#f0d020"
                }
            }
        }
    }
}
