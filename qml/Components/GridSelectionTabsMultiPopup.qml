pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZMXStrovel

// Several tabbed grid descriptions behind a row of buttons; "OK" reports one record per
// tabbed description, a mode 0 click in a tab reports that single choice.
Popup {
    id: popup

    // The description shown, held from openSelection until the popup has closed; the
    // empty one while there is none.
    property var backend: GridSelectionEmpty.multi
    property int currentMulti: 0
    // The top-level toggles of the tabbed descriptions, by index: off until turned on.
    property var topLevelToggles: []
    property Item opener: null
    // The tabbed description of the current button; the empty one past the last.
    readonly property var currentTabs: currentMulti < backend.tabbedGrids.count
                                       ? backend.tabbedGrids.get(currentMulti) : GridSelectionEmpty.tabs
    readonly property var multiGrid: backend.multiItemsGrid

    // A creator may offer no description: nothing opens.
    function openSelection(description) {
        if (!description)
            return
        opener = Window.activeFocusItem
        backend = description
        topLevelToggles = []
        currentMulti = Math.max(0, Math.min(description.initialMulti, description.tabbedGrids.count - 1))
        open()
    }
    function toggleOn(index) { return topLevelToggles[index] === true }
    function setToggle(index, on) {
        var toggles = topLevelToggles.slice()
        toggles[index] = on
        topLevelToggles = toggles
    }

    // Walks the cells of one tabbed description: visible selected cells, and whether
    // one visible cell was found unselected.
    function tabRecord(index, allSoFar) {
        var tabs = backend.tabbedGrids.get(index)
        var single = tabs.selectionMode === 1 || tabs.selectionMode === 3
        var params = []
        if (tabs.hasTopLevelChoice && toggleOn(index)) {
            params.push(tabs.topLevelChoiceParam1)
            if (!single)
                params.push(tabs.topLevelChoiceParam2)
        }
        var all = allSoFar
        for (var g = 0; g < tabs.grids.count; ++g) {
            var grid = tabs.grids.get(g)
            for (var i = 0; i < grid.items.count; ++i) {
                var cell = grid.items.get(i)
                if (!cell.visible)
                    continue
                if (!cell.selected) {
                    all = false
                    continue
                }
                params.push(cell.param1)
                if (!single)
                    params.push(cell.param2)
            }
        }
        return { "resultObject": tabs.resultObject(), "gridId": tabs.gridType, "allSelected": all,
                 "params": params }
    }
    function records() {
        var list = []
        var all = true
        for (var t = 0; t < backend.tabbedGrids.count; ++t) {
            var record = tabRecord(t, all)
            all = record.allSelected
            list.push(record)
        }
        return list
    }
    function showRefusal(text) {
        if (text === "")
            return false
        validationDialog.messageText = text
        validationDialog.open()
        return true
    }
    function chooseSingle(param1, param2) {
        var tabs = currentTabs
        var result = backend.resultObject()
        if (backend.hasValidation && showRefusal(result.validateMultiGridItemChosen(
                backend.gridType, tabs.resultObject(), tabs.gridType, param1, param2)))
            return
        result.multiGridItemChosen(backend.gridType, tabs.resultObject(), tabs.gridType, param1, param2)
        close()
    }
    function accept() {
        var result = backend.resultObject()
        var list = records()
        if (backend.hasValidation && showRefusal(result.validateMultiGridItemsChosen(backend.gridType, list)))
            return
        result.multiGridItemsChosen(backend.gridType, list)
        close()
    }

    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    onClosed: {
        validationDialog.close()
        backend = GridSelectionEmpty.multi
        if (opener !== null)
            opener.forceActiveFocus()
        opener = null
    }

    ColumnLayout {
        spacing: 5

        // The multi-items grid: one button per tabbed description.
        Grid {
            objectName: "multiItems"
            visible: popup.multiGrid.items.count >= 2
            columns: Math.max(1, popup.multiGrid.columns)
            spacing: 5
            Repeater {
                model: popup.multiGrid.items
                Button {
                    required property int index
                    required property var qtObject
                    objectName: "multiItem" + index
                    width: popup.multiGrid.itemWidth
                    height: popup.multiGrid.itemHeight
                    text: qtObject.text
                    Material.background: index === popup.currentMulti ? Theme.tftActiveColour : undefined
                    onClicked: popup.currentMulti = index
                }
            }
        }

        RowLayout {
            Layout.preferredWidth: popup.backend.tabbedGridsWidth
            Label {
                objectName: "multiPopupTitle"
                Layout.fillWidth: true
                text: popup.backend.title
                font.bold: true
                elide: Text.ElideRight
            }
            Button {
                objectName: "multiTopLevelChoice"
                visible: popup.currentTabs.hasTopLevelChoice && !popup.currentTabs.isSingleSelectionMode
                text: popup.currentTabs.topLevelChoice
                checkable: true
                checked: popup.toggleOn(popup.currentMulti)
                Material.background: checked ? Theme.tftActiveColour : undefined
                onClicked: popup.setToggle(popup.currentMulti, checked)
            }
            Button {
                objectName: "multiCancel"
                text: qsTr("Cancel")
                onClicked: popup.close()
            }
            Button {
                objectName: "multiOk"
                text: qsTr("OK")
                onClicked: popup.accept()
            }
        }

        GridSelectionTabsView {
            id: tabsView
            objectName: "multiTabsView"
            Layout.preferredWidth: popup.backend.tabbedGridsWidth
            Layout.preferredHeight: popup.backend.tabbedGridsHeight
            backend: popup.currentTabs
            onCellChosen: (param1, param2) => popup.chooseSingle(param1, param2)
        }
    }

    Popup {
        id: validationDialog
        objectName: "multiValidationDialog"
        property string messageText: ""
        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        padding: 20
        contentItem: ColumnLayout {
            Label {
                objectName: "multiValidationText"
                Layout.preferredWidth: 450
                wrapMode: Text.WordWrap
                text: validationDialog.messageText
            }
            Button {
                objectName: "multiValidationClose"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Close")
                onClicked: validationDialog.close()
            }
        }
    }
}
