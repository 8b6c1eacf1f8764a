pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's zone layout as an edit: zone count, stereo pairs, crossover ways per zone and
// mono subs per pair, sent together by "Apply". The edit starts from the unit's settled
// layout and starts again each time the unit settles a new one.
ColumnLayout {
    id: editor

    required property ZonesPage model
    required property UnitManager unit

    readonly property int mixes: unit.mirror.unitNumberOfMixes
    readonly property int pairs: Math.floor(mixes / 2)
    property int zoneCount: 0
    property var stereo: []
    property var ways: []
    property var monoSubs: []
    readonly property int used: model.mixChannelsUsed(zoneCount, ways)

    function reset() {
        zoneCount = model.numberOfZones
        stereo = model.zonesStereoConfig()
        ways = model.zonesXOverWaysConfig()
        monoSubs = model.zonesXOverMonoSubsConfig()
    }
    function changed(list, index, value) {
        const copy = list.slice()
        copy[index] = value
        return copy
    }

    spacing: Theme.minorSpacing
    Component.onCompleted: reset()

    Connections {
        target: editor.model
        function onNumberOfZonesChanged() { editor.reset() }
        function onNumberOfSpareChannelsChanged() { editor.reset() }
    }

    RowLayout {
        spacing: Theme.majorSpacing
        Label { text: qsTr("Zones") }
        SpinBox {
            objectName: "zoneCountField"
            from: 0
            to: editor.mixes
            editable: true
            value: editor.zoneCount
            onValueModified: editor.zoneCount = value
        }
        Label {
            objectName: "zoneChannelsUsed"
            text: qsTr("%1 of %2 mix channels used").arg(editor.used).arg(editor.mixes)
            color: editor.used > editor.mixes ? "red" : Theme.formBackgroundColour
        }
        Button {
            objectName: "zoneLayoutApply"
            text: qsTr("Apply")
            focusPolicy: Qt.NoFocus
            enabled: editor.used <= editor.mixes && !Strovel.isBusy
            onClicked: editor.model.setZonesConfig(editor.zoneCount, editor.stereo, editor.ways, editor.monoSubs)
        }
    }

    // One row per pair of zones: stereo, mono sub, and the ways of both zones; a row
    // wraps where the page is narrow.
    Repeater {
        model: Math.min(editor.pairs, Math.ceil(editor.zoneCount / 2))
        delegate: Flow {
            id: pairRow
            required property int index
            Layout.fillWidth: true
            spacing: Theme.majorSpacing
            Label {
                height: 48
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Zones %1 and %2").arg(2 * pairRow.index + 1).arg(2 * pairRow.index + 2)
            }
            CheckBox {
                objectName: "zoneStereo" + pairRow.index
                text: qsTr("Stereo")
                checked: editor.stereo[pairRow.index] === true
                onToggled: editor.stereo = editor.changed(editor.stereo, pairRow.index, checked)
            }
            CheckBox {
                objectName: "zoneMonoSub" + pairRow.index
                text: qsTr("Mono sub")
                checked: editor.monoSubs[pairRow.index] === true
                onToggled: editor.monoSubs = editor.changed(editor.monoSubs, pairRow.index, checked)
            }
            Repeater {
                model: 2
                delegate: Row {
                    id: wayCell
                    required property int index
                    readonly property int zone: 2 * pairRow.index + index
                    visible: zone < editor.zoneCount
                    spacing: Theme.minorSpacing
                    Label {
                        height: 48
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Ways of zone %1").arg(wayCell.zone + 1)
                    }
                    SpinBox {
                        objectName: "zoneWays" + wayCell.zone
                        from: 0
                        to: 4
                        editable: true
                        value: editor.ways[wayCell.zone] ?? 0
                        onValueModified: editor.ways = editor.changed(editor.ways, wayCell.zone, value)
                    }
                }
            }
        }
    }
}
