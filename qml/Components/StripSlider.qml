import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// A strip's slider over a continuous handle, its name above it. The value shows in format
// beside the name or, with an editName, in an edit beside the slider that also takes a
// typed value. The slider, the name and the value text are named
// sliderName, sliderName + "Label" and sliderName + "Value".
ColumnLayout {
    id: control

    required property ContinuousHandle param
    required property string label
    property string sliderName: ""
    property string editName: ""
    required property VXCCFormat format
    property int sliderWidth: 120
    property bool fillsWidth: false
    readonly property bool editable: editName.length > 0
    // What the control shows as the value, unless a page says otherwise.
    property string valueText: editable ? edit.text
                                        : format.interpretValue(param.networkValue, 1.0)
                                          + format.interpretUnits(param.networkValue, 1.0)

    spacing: 0

    RowLayout {
        Layout.preferredWidth: control.sliderWidth
        Layout.fillWidth: true
        spacing: 4
        Label {
            objectName: control.sliderName + "Label"
            text: control.label
            font.pixelSize: 13
            opacity: 0.8
        }
        Label {
            objectName: control.sliderName + "Value"
            Layout.fillWidth: true
            visible: !control.editable
            horizontalAlignment: Text.AlignRight
            text: control.valueText
            font.pixelSize: 13
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        HandleSlider {
            objectName: control.sliderName
            Layout.preferredWidth: control.sliderWidth
            Layout.minimumWidth: control.sliderWidth
            Layout.fillWidth: control.fillsWidth
            Layout.preferredHeight: 32
            param: control.param
        }
        VoskerValueEdit {
            id: edit
            objectName: control.editName
            visible: control.editable
            Layout.fillWidth: false
            Layout.preferredWidth: 100
            driver: control.param
            format: control.format
        }
    }
}
