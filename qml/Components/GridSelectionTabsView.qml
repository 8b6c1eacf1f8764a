pragma ComponentBehavior: Bound
// Lint exceptions: Qt 6.4's lint infers a JavaScript array or a returned list as void* or int;
// list-model properties are class templates (QQmlObjectListModel<T>*), which the module's type
// information cannot describe; the grid's result object is typed QObject.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZMXStrovel

// The grids of one tabbed popup description: a tab bar from two grids on, the cells of
// each grid in its columns, check boxes outside mode 0 and the hovered cell's text.
// A mode 0 click reports cellChosen; the popups read the selection with the functions.
ColumnLayout {
    id: view

    // The description shown; a popup holds it until the view no longer shows it.
    required property GridSelectionTabsBackend backend
    property bool blocked: false
    property string hoverText: ""
    readonly property bool singleMode: backend.isSingleSelectionMode
    readonly property int gridCount: backend.grids.count
    readonly property alias currentTab: tabBar.currentIndex
    signal cellChosen(int param1, int param2)

    spacing: 0

    function gridAt(g) { return backend.grids.get(g) }
    function eligible(cell) { return cell.visible && cell.selectable }

    // Check state of the cells first .. last (indices) of a grid.
    function rangeState(grid, first, last) {
        var total = 0
        var on = 0
        for (var i = first; i <= last; ++i) {
            var cell = grid.items.get(i)
            if (!eligible(cell))
                continue
            ++total
            if (cell.selected)
                ++on
        }
        if (total === 0 || on === 0)
            return Qt.Unchecked
        return on === total ? Qt.Checked : Qt.PartiallyChecked
    }
    // A check box click: every visible, selectable cell on, or off when all were on.
    function toggleRange(grid, first, last) {
        var target = rangeState(grid, first, last) !== Qt.Checked
        for (var i = first; i <= last; ++i) {
            var cell = grid.items.get(i)
            if (eligible(cell))
                cell.selected = target
        }
    }

    // Modes 1 and 2: param1 (and param2 unless singleParam) of every selected cell,
    // grid by grid in model order. onlyVisible also skips hidden cells.
    function selectedParams(singleParam, onlyVisible) {
        var params = []
        for (var g = 0; g < gridCount; ++g) {
            var grid = gridAt(g)
            for (var i = 0; i < grid.items.count; ++i) {
                var cell = grid.items.get(i)
                if (!cell.selected || (onlyVisible && !cell.visible))
                    continue
                params.push(cell.param1)
                if (!singleParam)
                    params.push(cell.param2)
            }
        }
        return params
    }
    // Modes 3 and 4: the cells whose selection differs from the initial one.
    function changedEntries(singleParam) {
        var params = []
        var states = []
        for (var g = 0; g < gridCount; ++g) {
            var grid = gridAt(g)
            for (var i = 0; i < grid.items.count; ++i) {
                var cell = grid.items.get(i)
                if (cell.selected === cell.initialSelected)
                    continue
                params.push(cell.param1)
                if (!singleParam)
                    params.push(cell.param2)
                states.push(cell.selected)
            }
        }
        return { "params": params, "states": states }
    }
    // Whether every visible cell is selected.
    function allVisibleSelected() {
        for (var g = 0; g < gridCount; ++g) {
            var grid = gridAt(g)
            for (var i = 0; i < grid.items.count; ++i) {
                var cell = grid.items.get(i)
                if (cell.visible && !cell.selected)
                    return false
            }
        }
        return true
    }
    // Asks the result object to refresh every position; positions after the last cell
    // pass no cell.
    function refreshItems() {
        if (!backend.itemUpdatesActive)
            return
        var result = backend.resultObject()
        for (var g = 0; g < gridCount; ++g) {
            var grid = gridAt(g)
            var positions = grid.rows * grid.columns
            for (var p = 0; p < positions; ++p)
                result.updateGridItem(p < grid.items.count ? grid.items.get(p) : null, backend.gridType)
        }
    }

    Connections {
        target: view.backend
        function onUpdateGridItems() { view.refreshItems() }
    }

    TabBar {
        id: tabBar
        objectName: "gridTabBar"
        visible: view.gridCount >= 2
        Layout.preferredWidth: view.backend.width
        currentIndex: view.backend.initialTab
        Repeater {
            model: view.gridCount >= 2 ? view.backend.grids : 0
            TabButton {
                required property int index
                required property var qtObject
                objectName: "gridTab" + index
                text: qtObject.title
            }
        }
    }

    StackLayout {
        id: stack
        currentIndex: tabBar.currentIndex
        Layout.fillWidth: true
        Layout.fillHeight: true

        // Each page keeps its own grid: a description never changes shape.
        Repeater {
            model: view.backend.grids
            Item {
                id: gridPage
                required property int index
                required property var qtObject
                readonly property var grid: qtObject
                readonly property int cellWidth: grid.itemWidth
                readonly property int cellHeight: grid.itemHeight
                readonly property int boxSize: view.singleMode ? 0 : cellHeight
                objectName: "grid" + index

                Text {
                    objectName: "gridEmptyInfo" + gridPage.index
                    anchors.centerIn: parent
                    visible: gridPage.grid.items.count === 0
                    text: gridPage.grid.emptyInfoString
                    color: Theme.ledColours.white
                }

                Column {
                    enabled: !view.blocked
                    // Whole grid check box and the (hidden) column boxes.
                    Row {
                        visible: !view.singleMode
                        height: gridPage.boxSize
                        CheckBox {
                            objectName: "gridCheckBox" + gridPage.index
                            width: gridPage.boxSize
                            height: gridPage.boxSize
                            padding: 0
                            tristate: true
                            checkState: view.rangeState(gridPage.grid, 0, gridPage.grid.items.count - 1)
                            nextCheckState: function() { return checkState }
                            onClicked: view.toggleRange(gridPage.grid, 0, gridPage.grid.items.count - 1)
                        }
                        Repeater {
                            model: gridPage.grid.columns
                            CheckBox {
                                width: gridPage.cellWidth
                                height: gridPage.boxSize
                                visible: false
                            }
                        }
                    }
                    Repeater {
                        model: gridPage.grid.rows
                        Row {
                            id: gridRow
                            required property int index
                            readonly property int first: index * gridPage.grid.columns
                            readonly property int last: Math.min(first + gridPage.grid.columns,
                                                                 gridPage.grid.items.count) - 1
                            CheckBox {
                                objectName: "rowCheckBox" + gridPage.index + "_" + gridRow.index
                                visible: !view.singleMode
                                width: gridPage.boxSize
                                height: gridPage.cellHeight
                                padding: 0
                                tristate: true
                                checkState: view.rangeState(gridPage.grid, gridRow.first, gridRow.last)
                                nextCheckState: function() { return checkState }
                                onClicked: view.toggleRange(gridPage.grid, gridRow.first, gridRow.last)
                            }
                            Repeater {
                                model: gridRow.last - gridRow.first + 1
                                Item {
                                    id: slot
                                    required property int index
                                    // Null while the grid shrinks or the view goes (a dying object's
                                    // var properties are cleared): the bindings read it optionally.
                                    readonly property var cell: gridPage.grid.items.get(gridRow.first + index)
                                    width: gridPage.cellWidth
                                    height: gridPage.cellHeight

                                    Button {
                                        id: cellButton
                                        objectName: "gridCell" + gridPage.index + "_" + (gridRow.first + slot.index)
                                        anchors.fill: parent
                                        anchors.margins: 1
                                        visible: slot.cell?.visible ?? false
                                        enabled: slot.cell?.selectable ?? false
                                        checkable: !view.singleMode
                                        checked: !view.singleMode && (slot.cell?.selected ?? false)
                                        flat: true
                                        topInset: 0
                                        bottomInset: 0
                                        padding: 2
                                        contentItem: Text {
                                            text: slot.cell?.text ?? ""
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                            fontSizeMode: Text.Fit
                                            minimumPixelSize: slot.cell?.minimumPixelSize ?? 8
                                            elide: gridPage.grid.elideLabels ? Text.ElideRight : Text.ElideNone
                                            color: (slot.cell?.dimmedText ?? false) ? "#8c8c8c" : Theme.ledColours.white
                                        }
                                        background: Rectangle {
                                            color: cellButton.checked
                                                   ? Theme.tftActiveColour
                                                   : ((slot.cell?.highlighted ?? false)
                                                      ? Qt.darker(Theme.tftActiveColour, 2.0)
                                                      : Theme.bankViewColours.stripBackground)
                                            opacity: cellButton.enabled ? 1.0 : 0.4
                                            border.color: (slot.cell?.hasBorderColour ?? false)
                                                          ? (slot.cell?.borderColour ?? "transparent")
                                                          : (view.singleMode ? Theme.bankViewColours.stripBorder
                                                                             : Theme.listItem.selectedBorderColour)
                                            border.width: ((slot.cell?.hasBorderColour ?? false) ? 2 : 1)
                                                          + ((slot.cell?.highlighted ?? false) ? 2 : 0)
                                        }
                                        onClicked: {
                                            if (view.singleMode)
                                                view.cellChosen(slot.cell.param1, slot.cell.param2)
                                        }
                                        onToggled: {
                                            if (!view.singleMode)
                                                slot.cell.selected = checked
                                        }
                                        HoverHandler {
                                            onHoveredChanged: {
                                                if (hovered)
                                                    view.hoverText = slot.cell?.hoveredInfoString ?? ""
                                                else if (view.hoverText === (slot.cell?.hoveredInfoString ?? ""))
                                                    view.hoverText = ""
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "gridHoverText"
        Layout.preferredHeight: 20
        Layout.fillWidth: true
        text: view.hoverText
        color: Theme.ledColours.white
        elide: Text.ElideRight
    }
}
