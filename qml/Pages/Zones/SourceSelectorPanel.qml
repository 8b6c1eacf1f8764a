pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// One zone's source selector: a row per source (current-source choice, name, colour, on
// level, moves and removal), the on and off fade times, add and reset.
Pane {
    id: panel

    required property SourceSelectorBackend selector
    readonly property var sources: selector.sourcesList

    objectName: "sourceSelectorPanel"
    padding: Theme.minorSpacing

    readonly property VXCCFormat levelFormat: VXCCFormat {
        vxCCType: VXCCFormat.GAIN_OFFSET_DB
        decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Repeater {
            model: panel.sources

            delegate: RowLayout {
                id: sourceRow

                required property int index
                required property var qtObject
                readonly property int count: panel.sources.count

                objectName: "sourceRow" + index
                spacing: Theme.majorSpacing

                RadioButton {
                    objectName: "sourceSelect" + sourceRow.index
                    checked: panel.selector.currentSource === sourceRow.index
                    onClicked: panel.selector.setCurrentSource(sourceRow.index)
                }
                TextField {
                    objectName: "sourceName" + sourceRow.index
                    Layout.preferredWidth: 160
                    text: sourceRow.qtObject.name
                    maximumLength: 16
                    selectByMouse: true
                    onEditingFinished: sourceRow.qtObject.name = text
                }
                SpinBox {
                    objectName: "sourceColour" + sourceRow.index
                    from: 0
                    to: 255
                    value: sourceRow.qtObject.colourIndex
                    onValueModified: sourceRow.qtObject.colourIndex = value
                }
                StripSlider {
                    sliderName: "sourceOnLevel" + sourceRow.index
                    label: qsTr("On level")
                    sliderWidth: 140
                    format: panel.levelFormat
                    param: sourceRow.qtObject.onLevelDriver
                }
                Button {
                    objectName: "sourceUp" + sourceRow.index
                    text: "\u25B2"
                    enabled: sourceRow.index > 0
                    onClicked: panel.selector.moveSourceUp(sourceRow.index)
                }
                Button {
                    objectName: "sourceDown" + sourceRow.index
                    text: "\u25BC"
                    enabled: sourceRow.index + 1 < sourceRow.count
                    onClicked: panel.selector.moveSourceDown(sourceRow.index)
                }
                Button {
                    objectName: "sourceRemove" + sourceRow.index
                    text: "\u2715"
                    onClicked: panel.selector.removeSource(sourceRow.index)
                }
            }
        }

        RowLayout {
            spacing: Theme.majorSpacing

            Label {
                text: qsTr("On fade")
            }
            HandleSlider {
                objectName: "sourcesOnFade"
                Layout.preferredWidth: 160
                param: panel.selector.onFadeTimeDriver
            }
            Label {
                objectName: "sourcesOnFadeValue"
                text: panel.selector.onFadeTimeDriver.networkValue
            }
            Label {
                text: qsTr("Off fade")
            }
            HandleSlider {
                objectName: "sourcesOffFade"
                Layout.preferredWidth: 160
                param: panel.selector.offFadeTimeDriver
            }
            Label {
                objectName: "sourcesOffFadeValue"
                text: panel.selector.offFadeTimeDriver.networkValue
            }
            Button {
                objectName: "sourcesAdd"
                text: qsTr("Add")
                enabled: panel.sources.count < 20
                // An all-off source until it is pointed at a channel.
                onClicked: panel.selector.AppendSource(0, 0xFFFF, "", 0)
            }
            Button {
                objectName: "sourcesReset"
                text: qsTr("Reset")
                onClicked: panel.selector.resetAll()
            }
        }
    }
}
