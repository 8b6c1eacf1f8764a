import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZMXStrovel

// Shows a tabbed grid description and reports the choice to its result object:
// mode 0 on one click, modes 1 to 4 on "OK"; validation first, then confirmation.
Popup {
    id: popup

    // The description shown, held from openSelection until the popup has closed; the
    // empty one while there is none.
    property var backend: GridSelectionEmpty.tabs
    property bool topLevelOn: false
    property var pendingChoice: null
    property Item opener: null
    readonly property bool singleMode: backend.isSingleSelectionMode
    readonly property bool blocked: blocker.hasMissingPermissions

    // A creator may offer no description: nothing opens.
    function openSelection(description) {
        if (!description)
            return
        opener = Window.activeFocusItem
        backend = description
        topLevelOn = description.topLevelChoiceActive
        open()
    }
    function updateSelection(description) {
        if (!description)
            return
        backend = description
        topLevelOn = description.topLevelChoiceActive
    }

    // The choice to deliver: { kind: "chosen" | "items" | "changed", args }.
    function choiceForItem(param1, param2) {
        return { "kind": "chosen", "param1": param1, "param2": param2 }
    }
    function choiceForOk() {
        var single = backend.isSingleParamMode
        if (backend.isChangedOnlyMode) {
            var params = []
            var states = []
            if (backend.hasTopLevelChoice && topLevelOn !== backend.topLevelChoiceActive) {
                params.push(backend.topLevelChoiceParam1)
                if (!single)
                    params.push(backend.topLevelChoiceParam2)
                states.push(topLevelOn)
            }
            var changed = gridView.changedEntries(single)
            return { "kind": "changed", "params": params.concat(changed.params),
                     "states": states.concat(changed.states) }
        }
        var chosen = []
        if (backend.hasTopLevelChoice && topLevelOn) {
            chosen.push(backend.topLevelChoiceParam1)
            if (!single)
                chosen.push(backend.topLevelChoiceParam2)
        }
        return { "kind": "items", "params": chosen.concat(gridView.selectedParams(single, false)) }
    }
    function validationText(result, choice) {
        if (!backend.hasValidation)
            return ""
        if (choice.kind === "chosen")
            return result.validateGridItemChosen(backend.gridType, choice.param1, choice.param2)
        if (choice.kind === "items")
            return result.validateGridItemsChosen(backend.gridType, choice.params)
        return result.validateGridItemsChanged(backend.gridType, choice.params, choice.states)
    }
    function confirmationText(result, choice) {
        if (!backend.mayNeedConfirm)
            return ""
        if (choice.kind === "chosen")
            return result.shouldConfirmGridItemChosen(backend.gridType, choice.param1, choice.param2)
        if (choice.kind === "items")
            return result.shouldConfirmGridItemsChosen(backend.gridType, choice.params)
        return result.shouldConfirmGridItemsChanged(backend.gridType, choice.params, choice.states)
    }
    function submit(choice) {
        if (blocked)
            return
        var result = backend.resultObject()
        var refusal = validationText(result, choice)
        if (refusal !== "") {
            validationDialog.messageText = refusal
            validationDialog.open()
            return
        }
        var question = confirmationText(result, choice)
        if (question !== "") {
            pendingChoice = choice
            confirmDialog.messageText = question
            confirmDialog.open()
            return
        }
        deliver(choice)
    }
    function deliver(choice) {
        var description = backend
        var result = description.resultObject()
        description.itemUpdatesActive = false
        if (choice.kind === "chosen")
            result.gridItemChosen(description.gridType, choice.param1, choice.param2)
        else if (choice.kind === "items")
            result.gridItemsChosen(description.gridType, choice.params)
        else
            result.gridItemsChanged(description.gridType, choice.params, choice.states)
        close()
    }

    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    // A panel of its own under the title and the grid: what lies beneath never shows through.
    background: Rectangle {
        objectName: "gridPopupBackground"
        color: Theme.formBackgroundColour
        border.color: Theme.tftActiveColour
    }
    onClosed: {
        validationDialog.close()
        confirmDialog.close()
        pendingChoice = null
        backend = GridSelectionEmpty.tabs
        if (opener !== null)
            opener.forceActiveFocus()
        opener = null
    }

    ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.preferredWidth: popup.backend.width
            Layout.preferredHeight: 40
            Label {
                objectName: "gridPopupTitle"
                Layout.fillWidth: true
                text: popup.backend.title
                font.bold: true
                elide: Text.ElideRight
            }
            PermissionsWarning {
                permission: popup.backend.permission
                unitManager: popup.backend.unitManager
            }
            Button {
                id: topLevelButton
                objectName: "gridTopLevelChoice"
                visible: popup.backend.hasTopLevelChoice
                enabled: !popup.blocked
                text: popup.backend.topLevelChoice
                checkable: !popup.singleMode
                checked: !popup.singleMode && popup.topLevelOn
                Material.background: checked ? Theme.tftActiveColour : undefined
                onClicked: {
                    if (popup.singleMode)
                        popup.submit(popup.choiceForItem(popup.backend.topLevelChoiceParam1,
                                                         popup.backend.topLevelChoiceParam2))
                    else
                        popup.topLevelOn = checked
                }
            }
            Button {
                objectName: "gridCancel"
                text: popup.singleMode ? qsTr("Close") : qsTr("Cancel")
                onClicked: popup.close()
            }
            Button {
                objectName: "gridOk"
                visible: !popup.singleMode
                enabled: !popup.blocked
                text: qsTr("OK")
                onClicked: popup.submit(popup.choiceForOk())
            }
        }

        Item {
            Layout.preferredWidth: popup.backend.width
            Layout.preferredHeight: popup.backend.height + 20 - 40
            Layout.bottomMargin: 10
            GridSelectionTabsView {
                id: gridView
                objectName: "gridSelectionView"
                anchors.fill: parent
                backend: popup.backend
                blocked: popup.blocked
                onCellChosen: (param1, param2) => popup.submit(popup.choiceForItem(param1, param2))
            }
            PermissionsBlockingArea {
                id: blocker
                anchors.fill: parent
                showWarning: false
                permission: popup.backend.permission
                unitManager: popup.backend.unitManager
            }
        }
    }

    // A refusal from the result object's validation; the popup stays open.
    Popup {
        id: validationDialog
        objectName: "gridValidationDialog"
        property string messageText: ""
        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        padding: 20
        background: Rectangle {
            color: Theme.formBackgroundColour
            border.color: Theme.tftActiveColour
        }
        contentItem: ColumnLayout {
            Label {
                objectName: "gridValidationText"
                Layout.preferredWidth: 450
                wrapMode: Text.WordWrap
                text: validationDialog.messageText
            }
            Button {
                objectName: "gridValidationClose"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Close")
                onClicked: validationDialog.close()
            }
        }
    }

    // A question the user confirms before the choice goes on.
    Popup {
        id: confirmDialog
        objectName: "gridConfirmDialog"
        property string messageText: ""
        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        padding: 20
        background: Rectangle {
            color: Theme.formBackgroundColour
            border.color: Theme.tftActiveColour
        }
        contentItem: ColumnLayout {
            Label {
                objectName: "gridConfirmText"
                Layout.preferredWidth: 450
                wrapMode: Text.WordWrap
                text: confirmDialog.messageText
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "gridConfirmCancel"
                    text: qsTr("Cancel")
                    onClicked: {
                        popup.pendingChoice = null
                        confirmDialog.close()
                    }
                }
                Button {
                    objectName: "gridConfirmOk"
                    text: qsTr("OK")
                    onClicked: {
                        var choice = popup.pendingChoice
                        popup.pendingChoice = null
                        confirmDialog.close()
                        popup.deliver(choice)
                    }
                }
            }
        }
    }
}
