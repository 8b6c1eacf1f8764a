// Lint exceptions: Qt 6.4's lint infers a JavaScript array or a returned list as void* or int; its
// Loaders' components (or its views' headers and highlights, or createObject()) read the document's
// ids: Qt 6.4 makes a bound component (pragma ComponentBehavior: Bound) only as a view's delegate,
// so they read them unqualified.
// qmllint disable type unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's 500 presets: recalled and undone, stored, named, described, locked and
// deleted, with each preset's custom MIDI, custom IP message, track and embedded recalls,
// the power-up preset and the two preset options.
Pane {
    id: scenesPage
    objectName: "scenesPage"

    required property UnitManager unit
    // The unit's scene manager (cSceneManagerBackend).
    required property SceneManagerBackend model
    readonly property var backend: model
    // The page's rows include the playback row's: its backend is there while the page is.
    readonly property var playback: unit.mirror.playback.model
    // Recalls need permission 13, every other change 14.
    readonly property var permissions: unit.currentUserPermissions
    readonly property bool mayRecall: permissions.hasPermission(13)
    readonly property bool mayEdit: permissions.hasPermission(14)
    // The preset a dialog is open for (0-based).
    property int dialogScene: 0

    function label(index) {
        return backend.sceneNameBackend.sceneLabelForIndex(index)
    }

    padding: Theme.panelGap
    background: null

    // The row's buttons, narrow enough for a row in the window's minimum width.
    component RowButton: Button {
        flat: true
        leftPadding: 6
        rightPadding: 6
        font.capitalization: Font.MixedCase
    }

    Loader {
        anchors.fill: parent
        sourceComponent: scenesContent
    }

    Component {
        id: scenesContent

        ColumnLayout {
            id: content
            readonly property var backend: scenesPage.backend
            spacing: Theme.minorSpacing

            Flow {
                Layout.fillWidth: true
                spacing: Theme.minorSpacing
                Button {
                    objectName: "undoRecall"
                    text: qsTr("Undo Recall")
                    enabled: scenesPage.mayRecall
                    onClicked: content.backend.undoRecall()
                }
                Label {
                    height: powerUp.height
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Last recalled:")
                }
                Label {
                    objectName: "lastRecalled"
                    width: 160
                    height: powerUp.height
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: scenesPage.label(content.backend.lastSceneNumberRecalled)
                }
                Label {
                    height: powerUp.height
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Power-up preset:")
                }
                Button {
                    id: powerUp
                    objectName: "powerUpScene"
                    width: 160
                    font.capitalization: Font.MixedCase
                    enabled: scenesPage.mayEdit
                    text: scenesPage.label(content.backend.powerUpSceneNumber < 0 ? 65535
                                                                                   : content.backend.powerUpSceneNumber)
                    onClicked: scenePopup.openSelection(content.backend.createUnitStartupSceneGridSelection())
                }
                Switch {
                    objectName: "trackEmbeddedRecalls"
                    text: qsTr("Track embedded recalls")
                    enabled: scenesPage.mayEdit
                    checked: content.backend.trackEmbeddedRecallsOption
                    onToggled: {
                        content.backend.trackEmbeddedRecallsOption = checked
                        checked = Qt.binding(() => content.backend.trackEmbeddedRecallsOption)
                    }
                }
                Switch {
                    objectName: "useStartupUnmuteDelay"
                    text: qsTr("Use start-up unmute delay")
                    enabled: scenesPage.mayEdit
                    checked: content.backend.useStartupUnmuteDelayOption
                    onToggled: {
                        content.backend.useStartupUnmuteDelayOption = checked
                        checked = Qt.binding(() => content.backend.useStartupUnmuteDelayOption)
                    }
                }
            }

            RowList {
                id: sceneList
                objectName: "sceneList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: content.backend.sceneBackends
                spacing: 2
                delegate: RowLayout {
                    id: sceneRow
                    required property int index
                    required property var qtObject
                    readonly property var scene: qtObject
                    objectName: "sceneRow" + index
                    width: sceneList.rowWidth
                    spacing: Theme.minorSpacing
                    onImplicitWidthChanged: sceneList.rowMade(implicitWidth)
                    Component.onCompleted: sceneList.rowMade(implicitWidth)

                    Label {
                        Layout.preferredWidth: 40
                        horizontalAlignment: Text.AlignRight
                        text: sceneRow.index + 1
                    }
                    TextField {
                        objectName: "sceneName" + sceneRow.index
                        Layout.preferredWidth: 150
                        enabled: scenesPage.mayEdit
                        placeholderText: qsTr("Name")
                        maximumLength: 16
                        validator: RegularExpressionValidator { regularExpression: /[\x20-\x7E]{0,16}/ }
                        text: sceneRow.scene.name
                        onEditingFinished: sceneRow.scene.name = text
                    }
                    TextField {
                        objectName: "sceneDescription" + sceneRow.index
                        Layout.fillWidth: true
                        Layout.minimumWidth: 80
                        enabled: scenesPage.mayEdit
                        placeholderText: qsTr("Description")
                        text: sceneRow.scene.description
                        onTextEdited: sceneRow.scene.description = text
                    }
                    CheckBox {
                        objectName: "sceneLocked" + sceneRow.index
                        ToolTip.text: qsTr("Locked")
                        ToolTip.visible: hovered
                        enabled: scenesPage.mayEdit
                        checked: sceneRow.scene.locked
                        // Shows what the unit reports.
                        onToggled: {
                            sceneRow.scene.locked = checked
                            checked = Qt.binding(() => sceneRow.scene.locked)
                        }
                    }
                    Repeater {
                        model: [
                            { on: sceneRow.scene.hasData, mark: "D", tip: qsTr("Holds data") },
                            { on: sceneRow.scene.hasEmbeddedRecall, mark: "E", tip: qsTr("Embedded recall") },
                            { on: sceneRow.scene.hasExternalControl, mark: "X", tip: qsTr("External control") },
                            { on: sceneRow.scene.hasTrackPlayback, mark: "T", tip: qsTr("Track playback") },
                            { on: sceneRow.scene.hasAllFiltersSet, mark: "F", tip: qsTr("All filters set") }
                        ]
                        delegate: Label {
                            required property var modelData
                            Layout.preferredWidth: 14
                            text: modelData.mark
                            font.bold: true
                            opacity: modelData.on ? 1 : 0.2
                            ToolTip.text: modelData.tip
                            ToolTip.visible: markHover.hovered
                            HoverHandler { id: markHover }
                        }
                    }
                    RowButton {
                        objectName: "sceneRecall" + sceneRow.index
                        text: qsTr("Recall")
                        enabled: scenesPage.mayRecall
                        onClicked: sceneRow.scene.recall()
                    }
                    RowButton {
                        objectName: "sceneStore" + sceneRow.index
                        text: qsTr("Store")
                        enabled: scenesPage.mayEdit
                        onClicked: sceneRow.scene.store()
                    }
                    RowButton {
                        objectName: "sceneDelete" + sceneRow.index
                        text: qsTr("Delete")
                        enabled: scenesPage.mayEdit && sceneRow.scene.hasData
                        onClicked: {
                            scenesPage.dialogScene = sceneRow.index
                            deleteDialog.open()
                        }
                    }
                    RowButton {
                        objectName: "sceneMidiIp" + sceneRow.index
                        text: qsTr("MIDI/IP…")
                        enabled: scenesPage.mayEdit
                        onClicked: {
                            scenesPage.dialogScene = sceneRow.index
                            midiIpDialog.waiting = true
                            content.backend.requestCustomMIDIAndIPForScene(sceneRow.index)
                        }
                    }
                    RowButton {
                        objectName: "sceneTrack" + sceneRow.index
                        text: qsTr("Track…")
                        enabled: scenesPage.mayEdit
                        onClicked: {
                            scenesPage.dialogScene = sceneRow.index
                            trackDialog.waiting = true
                            content.backend.requestPlaybackInfoForScene(sceneRow.index)
                        }
                    }
                    RowButton {
                        objectName: "sceneRecalls" + sceneRow.index
                        text: qsTr("Recalls…")
                        enabled: scenesPage.mayEdit
                        onClicked: recallsPopup.openForHost(sceneRow.index)
                    }
                }
            }

            Connections {
                target: content.backend
                function onCustomMIDIAndIPReady() {
                    if (midiIpDialog.waiting)
                        midiIpDialog.openWithValues()
                }
                function onPlaybackInfoReady() {
                    if (trackDialog.waiting)
                        trackDialog.openWithValues()
                }
                function onTrackPopupSelectedItem(selected) { trackDialog.track = selected }
            }

            GridSelectionTabsPopup {
                id: scenePopup
                objectName: "scenePowerUpPopup"
            }
            GridSelectionTabsPopup {
                id: trackPopup
                objectName: "sceneTrackPopup"
            }
            EmbeddedRecallPopup {
                id: recallsPopup
                parent: Overlay.overlay
                form: content.backend.embeddedRecallBackend
            }

            PanelPopup {
                id: deleteDialog
                objectName: "sceneDeleteDialog"
                parent: Overlay.overlay
                anchors.centerIn: parent
                title: qsTr("Delete preset %1?").arg(scenesPage.dialogScene + 1)

                RowLayout {
                    Button {
                        objectName: "sceneDeleteYes"
                        text: qsTr("Yes")
                        onClicked: {
                            content.backend.sceneBackends.get(scenesPage.dialogScene).deleteScene()
                            deleteDialog.close()
                        }
                    }
                    Button {
                        text: qsTr("No")
                        onClicked: deleteDialog.close()
                    }
                }
            }

            PanelPopup {
                id: midiIpDialog
                objectName: "sceneMidiIpDialog"
                property bool waiting: false
                function openWithValues() {
                    waiting = false
                    midiText.text = Strovel.texts.convertMIDIOrCustomIPToQString(content.backend.customMIDIForScene, 16)
                    ipAddress.text = content.backend.customIPAddressForScene
                    ipPort.text = content.backend.customIPPortForScene
                    ipProtocol.currentIndex = content.backend.customIPIsTCPForScene ? 0 : 1
                    ipText.text = Strovel.texts.convertCustomIPToPlainQString(content.backend.customIPMessageForScene)
                    midiIpError.text = ""
                    open()
                }
                function apply() {
                    var texts = Strovel.texts
                    var midi = texts.convertMIDIFromQString(midiText.text, 16)
                    if (texts.verifyMIDIFromQString(midiText.text, 16) !== -1 || midi.length > 49) {
                        midiIpError.text = qsTr("The MIDI string holds up to 49 hexadecimal values.")
                        return
                    }
                    if (!texts.verifyPresetCustomIPPlainString(ipText.text)) {
                        midiIpError.text = qsTr("The IP message is not valid.")
                        return
                    }
                    var message = texts.convertPlainStringToList(ipText.text)
                    var port = parseInt(ipPort.text === "" ? "0" : ipPort.text)
                    if (message.length > 0 && (!texts.isIPAddressValid(ipAddress.text) || port < 1 || port > 65535)) {
                        midiIpError.text = qsTr("Enter a valid IP address and port.")
                        return
                    }
                    content.backend.setCustomMIDIAndIPForScene(scenesPage.dialogScene, midi, ipAddress.text,
                                                               ipProtocol.currentIndex === 0, port, message)
                    close()
                }
                parent: Overlay.overlay
                anchors.centerIn: parent
                modal: true
                title: qsTr("Preset %1: MIDI and IP message").arg(scenesPage.dialogScene + 1)

                GridLayout {
                    columns: 2
                    Label { text: qsTr("MIDI (hex)") }
                    TextField {
                        id: midiText
                        objectName: "midiText"
                        Layout.preferredWidth: 360
                        placeholderText: "F0 7E 7F F7"
                    }
                    Label { text: qsTr("IP address") }
                    TextField {
                        id: ipAddress
                        objectName: "ipAddress"
                        Layout.fillWidth: true
                        maximumLength: 15
                    }
                    Label { text: qsTr("Port") }
                    TextField {
                        id: ipPort
                        objectName: "ipPort"
                        Layout.fillWidth: true
                        validator: IntValidator { bottom: 0; top: 65535 }
                    }
                    Label { text: qsTr("Protocol") }
                    ComboBox {
                        id: ipProtocol
                        objectName: "ipProtocol"
                        model: ["TCP", "UDP"]
                    }
                    Label { text: qsTr("IP message") }
                    TextField {
                        id: ipText
                        objectName: "ipText"
                        Layout.fillWidth: true
                    }
                    Label {
                        id: midiIpError
                        objectName: "midiIpError"
                        Layout.columnSpan: 2
                        color: "orange"
                    }
                    Button {
                        objectName: "midiIpApply"
                        Layout.columnSpan: 2
                        Layout.alignment: Qt.AlignRight
                        text: qsTr("Apply")
                        onClicked: midiIpDialog.apply()
                    }
                }
            }

            PanelPopup {
                id: trackDialog
                objectName: "sceneTrackDialog"
                property bool waiting: false
                property int track: 0
                readonly property var playback: scenesPage.playback
                readonly property var channels: [Playback.MonoLeft, Playback.MonoRight, Playback.Stereo]
                function openWithValues() {
                    waiting = false
                    track = content.backend.playbackTrackForScene
                    var channel = channels.indexOf(content.backend.playbackChannelForScene)
                    trackChannel.currentIndex = channel < 0 ? 2 : channel
                    trackMode.currentIndex = Math.max(0, Math.min(3, content.backend.playbackTrackModeForScene))
                    open()
                }
                parent: Overlay.overlay
                anchors.centerIn: parent
                modal: true
                title: qsTr("Preset %1: track").arg(scenesPage.dialogScene + 1)

                GridLayout {
                    columns: 2
                    Label { text: qsTr("Track") }
                    Button {
                        objectName: "trackChoice"
                        Layout.preferredWidth: 240
                        text: trackDialog.track === 0
                              ? qsTr("None") : trackDialog.playback.trackNameBackend.labelForUniqueIndex(trackDialog.track)
                        onClicked: trackPopup.openSelection(content.backend.createTrackGridSelection())
                    }
                    Label { text: qsTr("Channel") }
                    ComboBox {
                        id: trackChannel
                        objectName: "trackChannel"
                        Layout.fillWidth: true
                        model: [qsTr("Mono left"), qsTr("Mono right"), qsTr("Stereo")]
                    }
                    Label { text: qsTr("Mode") }
                    ComboBox {
                        id: trackMode
                        objectName: "trackMode"
                        Layout.fillWidth: true
                        model: [qsTr("Play Track"), qsTr("Play All"), qsTr("Repeat Track"), qsTr("Repeat All")]
                    }
                    Button {
                        objectName: "trackApply"
                        Layout.columnSpan: 2
                        Layout.alignment: Qt.AlignRight
                        text: qsTr("Apply")
                        onClicked: {
                            content.backend.setPlaybackInfoForScene(scenesPage.dialogScene, trackDialog.track,
                                                                    trackDialog.channels[trackChannel.currentIndex],
                                                                    trackMode.currentIndex)
                            trackDialog.close()
                        }
                    }
                }
            }
        }
    }
}
