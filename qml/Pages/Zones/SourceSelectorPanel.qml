import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0

// One zone's source selector: a row per source (current-source choice, name, colour, on
// level, moves and removal), the on and off fade times, add and reset.
Pane {
    id: panel

    property var selector: null
    readonly property var sources: selector !== null ? selector.sourcesList : null
    readonly property var onFadeDriver: selector !== null ? selector.onFadeTimeDriver : null
    readonly property var offFadeDriver: selector !== null ? selector.offFadeTimeDriver : null

    objectName: "sourceSelectorPanel"
    padding: Theme.minorSpacing

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.minorSpacing

        Repeater {
            model: panel.sources

            delegate: RowLayout {
                id: sourceRow

                required property int index
                required property var qtObject
                readonly property var levelDriver: qtObject !== null ? qtObject.onLevelDriver : null
                readonly property int count: panel.sources !== null ? panel.sources.count : 0

                objectName: "sourceRow" + index
                spacing: Theme.majorSpacing

                RadioButton {
                    objectName: "sourceSelect" + sourceRow.index
                    checked: panel.selector !== null && panel.selector.currentSource === sourceRow.index
                    onClicked: panel.selector.setCurrentSource(sourceRow.index)
                }
                TextField {
                    objectName: "sourceName" + sourceRow.index
                    Layout.preferredWidth: 160
                    text: sourceRow.qtObject !== null ? sourceRow.qtObject.name : ""
                    maximumLength: 16
                    selectByMouse: true
                    onEditingFinished: {
                        if (sourceRow.qtObject !== null)
                            sourceRow.qtObject.name = text
                    }
                }
                SpinBox {
                    objectName: "sourceColour" + sourceRow.index
                    from: 0
                    to: 255
                    value: sourceRow.qtObject !== null ? sourceRow.qtObject.colourIndex : 0
                    onValueModified: {
                        if (sourceRow.qtObject !== null)
                            sourceRow.qtObject.colourIndex = value
                    }
                }
                VoskerSlider {
                    objectName: "sourceOnLevel" + sourceRow.index
                    Layout.preferredWidth: 140
                    networkValue: sourceRow.levelDriver !== null ? sourceRow.levelDriver.networkValue : 0
                    min: sourceRow.levelDriver !== null ? sourceRow.levelDriver.min : 0
                    max: sourceRow.levelDriver !== null ? sourceRow.levelDriver.max : 1
                    enabled: sourceRow.levelDriver !== null
                    onNetworkValueEdited: (word) => {
                        if (sourceRow.levelDriver !== null)
                            sourceRow.levelDriver.networkValue = word
                    }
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
            VoskerSlider {
                objectName: "sourcesOnFade"
                Layout.preferredWidth: 160
                networkValue: panel.onFadeDriver !== null ? panel.onFadeDriver.networkValue : 0
                min: panel.onFadeDriver !== null ? panel.onFadeDriver.min : 0
                max: panel.onFadeDriver !== null ? panel.onFadeDriver.max : 1
                enabled: panel.onFadeDriver !== null
                onNetworkValueEdited: (word) => {
                    if (panel.onFadeDriver !== null)
                        panel.onFadeDriver.networkValue = word
                }
            }
            Label {
                objectName: "sourcesOnFadeValue"
                text: panel.onFadeDriver !== null ? panel.onFadeDriver.networkValue : ""
            }
            Label {
                text: qsTr("Off fade")
            }
            VoskerSlider {
                objectName: "sourcesOffFade"
                Layout.preferredWidth: 160
                networkValue: panel.offFadeDriver !== null ? panel.offFadeDriver.networkValue : 0
                min: panel.offFadeDriver !== null ? panel.offFadeDriver.min : 0
                max: panel.offFadeDriver !== null ? panel.offFadeDriver.max : 1
                enabled: panel.offFadeDriver !== null
                onNetworkValueEdited: (word) => {
                    if (panel.offFadeDriver !== null)
                        panel.offFadeDriver.networkValue = word
                }
            }
            Label {
                objectName: "sourcesOffFadeValue"
                text: panel.offFadeDriver !== null ? panel.offFadeDriver.networkValue : ""
            }
            Button {
                objectName: "sourcesAdd"
                text: qsTr("Add")
                enabled: panel.sources !== null && panel.sources.count < 20
                // An all-off source until it is pointed at a channel.
                onClicked: panel.selector.AppendSource(0, 0xFFFF, "", 0)
            }
            Button {
                objectName: "sourcesReset"
                text: qsTr("Reset")
                enabled: panel.selector !== null
                onClicked: panel.selector.resetAll()
            }
        }
    }
}
