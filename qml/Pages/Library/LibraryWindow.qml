pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// Library entries of one channel: store its settings (or one block of them) under a name,
// recall, rename and delete entries, export chosen user entries and import them back.
PanelPopup {
    id: libraryWindow
    objectName: "libraryWindow"
    title: qsTr("Library")

    // The channel: exactly one of the two is set.
    property var inputChannel: null
    property var zoneChannel: null
    // The shell's manager, there for the whole life of the window.
    readonly property var manager: Strovel.libraryManager
    readonly property int ways: zoneChannel ? zoneChannel.numberOfXOvers : 0
    property int xoverWay: -1
    property bool isPrimaryPEQ: true
    property string statusText: ""
    property bool collisionWarned: false

    // The entry types of the channel's kind.
    readonly property var offeredTypes: {
        if (inputChannel)
            return [LibraryEntryType.LIBRARY_ENTRY_INPUT, LibraryEntryType.LIBRARY_ENTRY_PEQ,
                    LibraryEntryType.LIBRARY_ENTRY_GATE, LibraryEntryType.LIBRARY_ENTRY_COMP,
                    LibraryEntryType.LIBRARY_ENTRY_DELAY]
        let types = [LibraryEntryType.LIBRARY_ENTRY_ZONE]
        if (ways === 1) types.push(LibraryEntryType.LIBRARY_ENTRY_XOVER_1WAY)
        if (ways === 2) types.push(LibraryEntryType.LIBRARY_ENTRY_XOVER_2WAY)
        if (ways === 3) types.push(LibraryEntryType.LIBRARY_ENTRY_XOVER_3WAY)
        if (ways === 4) types.push(LibraryEntryType.LIBRARY_ENTRY_XOVER_4WAY)
        return types.concat([LibraryEntryType.LIBRARY_ENTRY_PEQ, LibraryEntryType.LIBRARY_ENTRY_GEQ,
                             LibraryEntryType.LIBRARY_ENTRY_COMP, LibraryEntryType.LIBRARY_ENTRY_DELAY,
                             LibraryEntryType.LIBRARY_ENTRY_LIMITER, LibraryEntryType.LIBRARY_ENTRY_ANC,
                             LibraryEntryType.LIBRARY_ENTRY_SOURCE_SELECT])
    }
    readonly property var typeNames: ["Input", "Zone", "XOver2Way", "XOver3Way", "XOver4Way", "PEQ", "GEQ", "Gate",
                                      "Comp", "Delay", "Limiter", "ANC", "Selector", "XOver1Way"]
    readonly property int selectedType: manager.selectedType
    // Types a crossover way can take on its own.
    readonly property bool perWayType: selectedType === LibraryEntryType.LIBRARY_ENTRY_PEQ
                                       || selectedType === LibraryEntryType.LIBRARY_ENTRY_GEQ
                                       || selectedType === LibraryEntryType.LIBRARY_ENTRY_DELAY
                                       || selectedType === LibraryEntryType.LIBRARY_ENTRY_LIMITER
    readonly property var selectedEntry: entryList.currentIndex >= 0 && entryList.currentIndex < entryList.count
                                         ? manager.libraryEntriesForSelectedType[entryList.currentIndex] : null
    // Checked again whenever the type's entries change.
    readonly property string nameCheck: {
        const entries = manager.libraryEntriesForSelectedType
        return entries ? manager.newNameValid(selectedType, nameField.text) : " "
    }
    readonly property bool busy: manager.busy || Strovel.isBusy

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent.width * 0.96, 900)
    height: parent.height * 0.96

    onAboutToShow: {
        manager.updateAll()
        manager.selectedType = offeredTypes[0]
        typeSelector.currentIndex = 0
        xoverWay = -1
        isPrimaryPEQ = true
        statusText = ""
        entryList.currentIndex = -1
    }
    onClosed: manager.clearImportArchive()

    // What the file dialogs do with the chosen file.
    function exportTo(location) {
        Strovel.isBusy = true
        manager.exportUserLibraries(location)
    }
    function importFrom(location) {
        collisionWarned = false
        manager.setImportArchive(location)
    }

    function way() {
        return zoneChannel && perWayType ? xoverWay : -1
    }

    ScrollView {
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: Theme.minorSpacing

            RowLayout {
                spacing: Theme.majorSpacing
                ComboBox {
                    id: typeSelector
                    objectName: "libraryTypeSelector"
                    Layout.preferredWidth: 180
                    model: libraryWindow.offeredTypes.map(t => libraryWindow.typeNames[t])
                    onActivated: (index) => {
                        libraryWindow.manager.selectedType = libraryWindow.offeredTypes[index]
                        entryList.currentIndex = -1
                    }
                }
                ComboBox {
                    objectName: "libraryWayChoice"
                    visible: libraryWindow.ways > 0 && libraryWindow.perWayType
                    model: {
                        let choices = [qsTr("Zone")]
                        for (let w = 1; w <= libraryWindow.ways; ++w) choices.push(qsTr("Way %1").arg(w))
                        return choices
                    }
                    onActivated: (index) => libraryWindow.xoverWay = index - 1
                }
                ComboBox {
                    objectName: "libraryPEQChoice"
                    visible: libraryWindow.zoneChannel !== null && libraryWindow.xoverWay < 0
                             && libraryWindow.selectedType === LibraryEntryType.LIBRARY_ENTRY_PEQ
                    model: [qsTr("Parametric EQ"), qsTr("GEQ-PEQ")]
                    onActivated: (index) => libraryWindow.isPrimaryPEQ = index === 0
                }
            }

            ListView {
                id: entryList
                objectName: "libraryEntryList"
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                clip: true
                currentIndex: -1
                // A refilled list has no entry chosen: nothing is recalled or deleted unpicked.
                onCountChanged: currentIndex = -1
                model: libraryWindow.manager.libraryEntriesForSelectedType
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: entryList.width
                    text: modelData.name + (modelData.isUserEntry ? "" : qsTr(" (factory)"))
                    highlighted: ListView.isCurrentItem
                    onClicked: {
                        entryList.currentIndex = index
                        nameField.text = modelData.name
                    }
                }
            }

            RowLayout {
                spacing: Theme.majorSpacing
                TextField {
                    id: nameField
                    objectName: "libraryNameField"
                    Layout.preferredWidth: 260
                    placeholderText: qsTr("Entry name")
                    selectByMouse: true
                }
                Label {
                    objectName: "libraryNameCheck"
                    text: libraryWindow.nameCheck
                    color: Theme.tftActiveColour
                }
            }

            RowLayout {
                spacing: Theme.majorSpacing
                Button {
                    objectName: "libraryStoreButton"
                    text: qsTr("Store")
                    enabled: !libraryWindow.busy && libraryWindow.nameCheck === ""
                    onClicked: {
                        libraryWindow.manager.storeLibraryEntry(libraryWindow.inputChannel, libraryWindow.zoneChannel,
                                                                libraryWindow.way(), libraryWindow.isPrimaryPEQ,
                                                                libraryWindow.selectedType, nameField.text)
                        libraryWindow.statusText = ""
                    }
                }
                Button {
                    objectName: "libraryRecallButton"
                    text: qsTr("Recall")
                    enabled: !libraryWindow.busy && libraryWindow.selectedEntry !== null
                    onClicked: libraryWindow.statusText = libraryWindow.manager.recallLibraryEntry(
                                   libraryWindow.inputChannel, libraryWindow.zoneChannel, libraryWindow.way(),
                                   libraryWindow.isPrimaryPEQ, libraryWindow.selectedType,
                                   libraryWindow.selectedEntry.name, libraryWindow.selectedEntry.isUserEntry)
                }
                Button {
                    objectName: "libraryRenameButton"
                    text: qsTr("Rename")
                    enabled: !libraryWindow.busy && libraryWindow.selectedEntry !== null
                             && libraryWindow.selectedEntry.isUserEntry && libraryWindow.nameCheck === ""
                    onClicked: {
                        libraryWindow.manager.renameLibraryEntry(libraryWindow.selectedType,
                                                                 libraryWindow.selectedEntry.name, nameField.text)
                        entryList.currentIndex = -1
                    }
                }
                Button {
                    objectName: "libraryDeleteButton"
                    text: qsTr("Delete")
                    enabled: !libraryWindow.busy && libraryWindow.selectedEntry !== null
                             && libraryWindow.selectedEntry.isUserEntry
                    onClicked: {
                        libraryWindow.manager.deleteLibraryEntry(libraryWindow.selectedType,
                                                                 libraryWindow.selectedEntry.name)
                        entryList.currentIndex = -1
                    }
                }
                BusyIndicator {
                    objectName: "libraryBusy"
                    running: libraryWindow.manager.busy
                    visible: running
                    Layout.preferredHeight: 32
                    Layout.preferredWidth: 32
                }
            }
            Label {
                objectName: "libraryStatus"
                text: libraryWindow.statusText
                visible: text !== ""
            }

            // Export of chosen user entries.
            Label {
                text: qsTr("User entries")
                font.bold: true
            }
            Repeater {
                objectName: "libraryUserList"
                model: libraryWindow.manager.userLibraryEntries
                delegate: CheckBox {
                    required property var modelData
                    text: modelData.libraryType + ": " + modelData.name
                    checked: modelData.selected
                    onToggled: modelData.selected = checked
                }
            }
            RowLayout {
                spacing: Theme.majorSpacing
                Button {
                    text: qsTr("Select all")
                    onClicked: libraryWindow.manager.selectAllUserLibraries()
                }
                Button {
                    text: qsTr("Deselect all")
                    onClicked: libraryWindow.manager.deselectAllUserLibraries()
                }
                Button {
                    objectName: "libraryExportButton"
                    text: qsTr("Export…")
                    enabled: !libraryWindow.busy
                    onClicked: exportDialog.open()
                }
                Button {
                    objectName: "libraryClearButton"
                    text: qsTr("Clear user libraries")
                    enabled: !libraryWindow.busy
                    onClicked: {
                        libraryWindow.manager.clearUserLibraries()
                        entryList.currentIndex = -1
                    }
                }
            }

            // Import: the archive's entries, chosen, then copied in.
            RowLayout {
                spacing: Theme.majorSpacing
                Button {
                    objectName: "libraryImportButton"
                    text: qsTr("Import…")
                    enabled: !libraryWindow.busy
                    onClicked: importDialog.open()
                }
                Button {
                    objectName: "librarySelectAllImport"
                    text: qsTr("Select all")
                    visible: importList.count > 0
                    onClicked: {
                        libraryWindow.manager.selectAllArchiveLibraries()
                        libraryWindow.collisionWarned = false
                    }
                }
                Button {
                    objectName: "libraryDeselectAllImport"
                    text: qsTr("Deselect all")
                    visible: importList.count > 0
                    onClicked: {
                        libraryWindow.manager.deselectAllArchiveLibraries()
                        libraryWindow.collisionWarned = false
                    }
                }
                Button {
                    objectName: "libraryImportConfirm"
                    text: libraryWindow.collisionWarned ? qsTr("Replace and import") : qsTr("Import chosen")
                    visible: importList.count > 0
                    enabled: !libraryWindow.busy
                    onClicked: {
                        if (!libraryWindow.collisionWarned && libraryWindow.manager.importArchiveLibrariesCollide()) {
                            libraryWindow.collisionWarned = true
                            return
                        }
                        libraryWindow.collisionWarned = false
                        Strovel.isBusy = true
                        libraryWindow.manager.importArchiveLibraries()
                    }
                }
            }
            Label {
                objectName: "libraryCollisionWarning"
                visible: libraryWindow.collisionWarned
                text: qsTr("Entries of the same name will be replaced.")
                color: Theme.tftActiveColour
            }
            Repeater {
                id: importList
                objectName: "libraryImportList"
                model: libraryWindow.manager.archiveLibraryEntries
                delegate: CheckBox {
                    required property var modelData
                    text: modelData.libraryType + ": " + modelData.name
                    checked: modelData.selected
                    onToggled: {
                        modelData.selected = checked
                        libraryWindow.collisionWarned = false
                    }
                }
            }
        }
    }

    FileDialog {
        id: exportDialog
        objectName: "libraryExportDialog"
        parentWindow: libraryWindow.contentItem.Window.window
        title: qsTr("Export libraries")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Library archives (*.lba)")]
        onAccepted: libraryWindow.exportTo(selectedFile)
    }
    FileDialog {
        id: importDialog
        objectName: "libraryImportDialog"
        parentWindow: libraryWindow.contentItem.Window.window
        title: qsTr("Import libraries")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Library archives (*.lba)")]
        onAccepted: libraryWindow.importFrom(selectedFile)
    }
}
