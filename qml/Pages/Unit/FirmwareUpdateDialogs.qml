// Lint exceptions: Qt 6.4's type information lacks QUrl's toString(); list-model properties are
// class templates (QQmlObjectListModel<T>*), which the module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// A unit firmware update: pick the unit and give its administrator password, follow the
// upload to the versions and confirm, then follow the unit through its restart.
Item {
    id: updateDialogs

    readonly property var backend: Strovel.updaterBackend
    readonly property var foundUnits: Strovel.unitList.found.availableUnitsForConnection
    // Changes whenever the found units do, so bindings that search them run again.
    property int foundRevision: 0

    function sameOrLater(unit) {
        return unit.requiresUpdate && !unit.isLaterVersionThanMe
    }
    // A found unit of that name runs firmware this program can update. Bindings pass
    // foundRevision, so they follow the found units.
    function unitNeedsUpdate(unitName, revision) {
        for (let i = 0; i < foundUnits.count; ++i) {
            const unit = foundUnits.get(i)
            if (unit.unitName === unitName)
                return sameOrLater(unit)
        }
        return false
    }
    // Opens the selection with unitName preselected (none when empty).
    function openUpdateSelection(unitName) {
        selectionPopup.selectedUnitName = unitName
        selectionPopup.chosenFile = ""
        passwordField.clear()
        addressField.clear()
        detectedChoice.checked = true
        selectionPopup.rebuild()
        selectionPopup.open()
    }
    function lpcText(version) {
        return backend.unitBeingUpdatedType === 1 ? qsTr("  LPC: ") + version : ""
    }

    anchors.fill: parent

    Connections {
        target: Strovel.unitList.found
        function onAvailableUnitsChanged() {
            updateDialogs.foundRevision += 1
            if (selectionPopup.opened)
                selectionPopup.rebuild()
        }
    }

    Popup {
        id: selectionPopup
        objectName: "updateSelectionPopup"

        property string selectedUnitName: ""
        property var unitNames: []
        property url chosenFile: ""
        property bool rebuilding: false
        readonly property bool hasFirmware: chosenFile.toString() !== "" || updateDialogs.backend.hasPackagedFirmware
        readonly property bool unitChosen: addressChoice.checked
                                           ? Strovel.texts.isIPAddressValid(addressField.text.trim())
                                           : selectedUnitName !== ""

        // The list follows the found units; the selection stays while its unit does.
        function rebuild() {
            rebuilding = true
            const names = [""]
            const texts = [updateDialogs.foundUnits.count > 0 ? qsTr("Please Select Unit...") : qsTr("No Units Detected")]
            let index = 0
            for (let i = 0; i < updateDialogs.foundUnits.count; ++i) {
                const unit = updateDialogs.foundUnits.get(i)
                names.push(unit.unitName)
                texts.push(unit.unitNameAndVersion)
                if (unit.unitName === selectedUnitName)
                    index = i + 1
            }
            unitNames = names
            unitList.model = texts
            unitList.currentIndex = index
            selectedUnitName = names[index]
            rebuilding = false
        }
        function startUpdate() {
            let unitName = selectedUnitName
            if (addressChoice.checked) {
                unitName = addressField.text.trim()
                if (!updateDialogs.backend.checkDottedAddress(unitName))
                    return
            }
            const password = passwordField.text
            close()
            if (chosenFile.toString() !== "")
                updateDialogs.backend.uploadFirmware(unitName, chosenFile, password)
            else
                updateDialogs.backend.uploadPackagedFirmware(unitName, password)
            passwordField.clear()
            updatePopup.cancelWhenClosed = true
            updatePopup.open()
        }

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 560)
        modal: true
        focus: true

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.minorSpacing

            Label {
                text: qsTr("Unit Firmware Update")
                font.bold: true
            }
            Label {
                text: qsTr("Strovel Firmware Version: ") + Strovel.version
            }
            Label {
                text: qsTr("Select Unit to Update")
            }
            RowLayout {
                RadioButton {
                    id: detectedChoice
                    objectName: "updateDetectedChoice"
                    text: qsTr("Detected Unit")
                    checked: true
                }
                RadioButton {
                    id: addressChoice
                    objectName: "updateAddressChoice"
                    text: qsTr("Connect by IP Address")
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: qsTr("Unit to Update: ")
                }
                ComboBox {
                    id: unitList
                    objectName: "updateUnitList"
                    Layout.fillWidth: true
                    visible: detectedChoice.checked
                    enabled: updateDialogs.foundUnits.count > 0
                    onCurrentIndexChanged: {
                        if (!selectionPopup.rebuilding && currentIndex >= 0)
                            selectionPopup.selectedUnitName = selectionPopup.unitNames[currentIndex] || ""
                    }
                }
                TextField {
                    id: addressField
                    objectName: "updateAddressField"
                    Layout.fillWidth: true
                    visible: addressChoice.checked
                    placeholderText: qsTr("Enter IP Address")
                    selectByMouse: true
                }
            }
            Label {
                text: qsTr("Enter Unit's Admin Password:")
            }
            TextField {
                id: passwordField
                objectName: "updatePasswordField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 16
                onAccepted: if (startButton.enabled) selectionPopup.startUpdate()
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: Strovel.allowFirmwareSelection
                Label {
                    text: qsTr("Firmware Selection")
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: selectionPopup.chosenFile.toString() !== ""
                          ? qsTr("Using firmware file: ") + Strovel.texts.fileNameForQUrl(selectionPopup.chosenFile)
                          : updateDialogs.backend.hasPackagedFirmware ? qsTr("Using Strovel's built-in firmware file")
                                                                     : qsTr("No firmware file selected")
                }
                Button {
                    text: qsTr("Select alternative")
                    focusPolicy: Qt.NoFocus
                    onClicked: firmwareFileDialog.open()
                }
            }
            Label {
                objectName: "updateNoFirmwareText"
                visible: !Strovel.allowFirmwareSelection && !updateDialogs.backend.hasPackagedFirmware
                text: qsTr("Cannot update: no firmware file found")
                color: Theme.formBackgroundColour
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    id: startButton
                    objectName: "updateStartButton"
                    text: qsTr("Update")
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    enabled: selectionPopup.hasFirmware && selectionPopup.unitChosen
                    onClicked: selectionPopup.startUpdate()
                }
                Button {
                    text: qsTr("Cancel")
                    focusPolicy: Qt.NoFocus
                    onClicked: selectionPopup.close()
                }
            }
        }
    }

    FileDialog {
        id: firmwareFileDialog
        title: qsTr("Select alternative")
        nameFilters: ["Firmware (*.tar.xz)"]
        onAccepted: selectionPopup.chosenFile = selectedFile
    }

    Popup {
        id: updatePopup
        objectName: "updatePopup"

        // Set while the update waits for the user's OK: closing then cancels it.
        property bool cancelWhenClosed: false
        readonly property bool ready: updateDialogs.backend.readyToUpdate
        readonly property bool downgrade: ready && updateDialogs.backend.isDowngrade

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 620)
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        onClosed: {
            if (cancelWhenClosed) {
                cancelWhenClosed = false
                updateDialogs.backend.cancelUpdate()
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.minorSpacing

            Label {
                objectName: "updateTitle"
                text: updatePopup.downgrade ? qsTr("Downgrade Unit Firmware") : qsTr("Update Unit Firmware")
                font.bold: true
            }
            Label {
                text: qsTr("Unit:  ") + updateDialogs.backend.unitName + " ("
                      + (updateDialogs.backend.unitTypeString !== "" ? updateDialogs.backend.unitTypeString
                                                                    : qsTr("Detecting type")) + ")"
            }
            Label {
                visible: !updatePopup.ready
                text: qsTr("Preparing update - please wait")
            }
            Label {
                objectName: "updateCurrentVersion"
                visible: updatePopup.ready
                text: qsTr("Current Unit Firmware: ") + updateDialogs.backend.currentUnitFirmwareVersion
                      + updateDialogs.lpcText(updateDialogs.backend.currentM4FirmwareVersion)
            }
            Label {
                objectName: "updateNewVersion"
                visible: updatePopup.ready
                text: qsTr("New Unit Firmware: ") + updateDialogs.backend.uploadedUnitFirmwareVersion
                      + updateDialogs.lpcText(updateDialogs.backend.uploadedM4FirmwareVersion)
            }
            CheckBox {
                id: restoreCheck
                objectName: "updateRestoreCheck"
                visible: updateDialogs.backend.canRestoreSettings
                checked: updateDialogs.backend.canRestoreSettings
                text: qsTr("Restore current Config after updating")
            }
            Label {
                objectName: "updateStatusText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: updateDialogs.backend.updateStatus
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: !updatePopup.ready && !updateDialogs.backend.updateFailed
                         && updateDialogs.backend.uploadNoProgressSeconds > 20
                text: qsTr("Target unit not responding - you can keep waiting, or press Cancel to quit the update process")
            }
            Label {
                visible: updatePopup.ready
                text: qsTr("NOTE: unit will restart during process.")
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: updatePopup.ready && !updatePopup.downgrade && !updateDialogs.backend.canRestoreSettings
                text: qsTr("WARNING: this update may reset the unit's parameters and preferences. Save the unit's configuration on this computer first, with the Strovel version that matches the unit's current firmware.")
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: updatePopup.downgrade
                text: qsTr("WARNING: the selected firmware is older than this Strovel. Save the unit's configuration on this computer first; after the downgrade you need the Strovel version that matches the unit's firmware to connect to it. Press Downgrade to proceed.")
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "updateOkButton"
                    text: updatePopup.downgrade ? qsTr("Downgrade") : qsTr("OK")
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    enabled: updatePopup.ready
                    onClicked: {
                        updatePopup.cancelWhenClosed = false
                        updateDialogs.backend.confirmUpdate(restoreCheck.visible && restoreCheck.checked)
                        updatePopup.close()
                        progressPopup.open()
                    }
                }
                Button {
                    objectName: "updateCancelButton"
                    text: qsTr("Cancel")
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        updateDialogs.backend.cancelUpdate()
                        updatePopup.close()
                    }
                }
            }
        }
    }

    Popup {
        id: progressPopup
        objectName: "updateProgressPopup"

        readonly property bool outcome: updateDialogs.backend.updateSuccessful || updateDialogs.backend.updateFailed
        readonly property int elapsed: updateDialogs.backend.updateProgressElapsed

        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 620)
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.minorSpacing

            Label {
                objectName: "updateProgressHeading"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.bold: true
                text: (updateDialogs.backend.isDowngrade ? qsTr("Downgrade") : qsTr("Update"))
                      + (!progressPopup.outcome ? qsTr(" being applied - please wait (may take up to 3 minutes)")
                         : updateDialogs.backend.updateSuccessful ? qsTr(" Completed") : qsTr(" Failed"))
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: !progressPopup.outcome && updateDialogs.backend.unitBeingUpdatedIsDevMode
                text: qsTr("The unit runs development firmware: start its program again after the unit has restarted, or the update cannot report its result.")
            }
            Label {
                visible: !progressPopup.outcome
                text: progressPopup.elapsed >= 240 ? qsTr("Timed out while waiting for response from unit")
                                                   : ".".repeat(progressPopup.elapsed % 5 + 2)
            }
            Label {
                objectName: "updateResultVersion"
                visible: progressPopup.outcome
                text: qsTr("Current Unit Firmware: ") + updateDialogs.backend.currentUnitFirmwareVersion
                      + updateDialogs.lpcText(updateDialogs.backend.currentM4FirmwareVersion)
            }
            Label {
                visible: progressPopup.outcome && updateDialogs.backend.updateFailed && updateDialogs.backend.readyToUpdate
                text: qsTr("Uploaded Unit Firmware was: ") + updateDialogs.backend.uploadedUnitFirmwareVersion
                      + updateDialogs.lpcText(updateDialogs.backend.uploadedM4FirmwareVersion)
            }
            Label {
                objectName: "updateFailureText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: progressPopup.outcome && updateDialogs.backend.updateFailed
                text: updateDialogs.backend.updateStatus
            }
            Button {
                objectName: "updateCloseButton"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Close")
                focusPolicy: Qt.NoFocus
                onClicked: {
                    if (progressPopup.elapsed < 180 && !progressPopup.outcome)
                        closeQuestion.open()
                    else
                        progressPopup.close()
                }
            }
        }

        Dialog {
            id: closeQuestion
            objectName: "updateCloseQuestion"
            anchors.centerIn: parent
            modal: true
            standardButtons: Dialog.Yes | Dialog.No
            onAccepted: progressPopup.close()

            Label {
                text: qsTr("Note: units being updated report success/failure after reboot - closing this window means you will not see that report.\nClose anyway?")
            }
        }
    }
}
