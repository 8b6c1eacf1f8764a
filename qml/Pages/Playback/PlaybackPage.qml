// Lint exceptions: its Loaders' components (or its views' headers and highlights, or
// createObject()) read the document's ids: Qt 6.4 makes a bound component (pragma
// ComponentBehavior: Bound) only as a view's delegate, so they read them unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZMXStrovel

// The unit's audio tracks and its three playback channels.
Pane {
    id: playbackPage
    objectName: "playbackPage"

    required property UnitManager unit
    // The unit's playback backend (cAudioPlaybackBackend).
    required property AudioPlaybackBackend model
    readonly property var backend: model

    padding: Theme.panelGap
    background: null

    // The page scrolls when the window is lower than its three channels.
    ScrollView {
        id: pageScroll
        objectName: "playbackScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        contentHeight: pageContent.height
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        // As wide as the view beside its scroll bar; its content sets the height.
        Loader {
            id: pageContent
            width: pageScroll.availableWidth
                   - (pageScroll.ScrollBar.vertical.visible ? pageScroll.ScrollBar.vertical.width : 0)
            sourceComponent: playbackContent
        }
    }

    Component {
        id: playbackContent

        Item {
            id: content

            // At least the view's height, or what the channels need.
            height: Math.max(pageScroll.availableHeight, columns.implicitHeight)
            readonly property var backend: playbackPage.backend
            // Column widths from the page's font.
            readonly property real numberWidth: metrics.advanceWidth("0000") + 8
            readonly property real durationWidth: metrics.advanceWidth("00:00:00") + 12
            readonly property real sizeWidth: metrics.advanceWidth("999.9MB") + 8
            readonly property real rateWidth: metrics.advanceWidth("44.1kHz") + 12
            readonly property real formatWidth: metrics.advanceWidth("Format") + 12
            readonly property real deleteWidth: metrics.advanceWidth("DELETE") + 40
            readonly property real modeWidth: metrics.advanceWidth("Repeat Track") + 56
            readonly property var modeNames: [qsTr("Play Track"), qsTr("Repeat Track"), qsTr("Play All"),
                                              qsTr("Repeat All")]

            function stateText(state) {
                if (state === Playback.Playing)
                    return qsTr("Playing")
                if (state === Playback.Paused)
                    return qsTr("Paused")
                return qsTr("Idle")
            }
            // Which of the three channels the page offers: on a unit where split mono is a
            // unit-wide mode, either the two mono channels or stereo.
            function channelShown(channel) {
                if (!backend.exclusiveSplitMono)
                    return true
                return backend.splitMono ? channel !== Playback.Stereo : channel === Playback.Stereo
            }

            FontMetrics {
                id: metrics
                font: playbackPage.font
            }

            RowLayout {
                id: columns
                anchors.fill: parent
                spacing: 16

                // Tracks, disk usage and uploads.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Label {
                        text: qsTr("Tracks")
                        font.bold: true
                    }
                    ListView {
                        id: trackView
                        objectName: "trackList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: content.backend.trackList
                        ScrollBar.vertical: ScrollBar {}
                        header: RowLayout {
                            width: trackView.width
                            Label { text: qsTr("No."); Layout.preferredWidth: content.numberWidth; font.bold: true }
                            Label {
                                text: qsTr("Name")
                                Layout.fillWidth: true
                                Layout.minimumWidth: metrics.advanceWidth("Announce")
                                font.bold: true
                            }
                            Label { text: qsTr("Duration"); Layout.preferredWidth: content.durationWidth; font.bold: true }
                            Label { text: qsTr("Size"); Layout.preferredWidth: content.sizeWidth; font.bold: true }
                            Label { text: qsTr("Rate"); Layout.preferredWidth: content.rateWidth; font.bold: true }
                            Label { text: qsTr("Format"); Layout.preferredWidth: content.formatWidth; font.bold: true }
                            Item { Layout.preferredWidth: content.deleteWidth }
                        }
                        delegate: RowLayout {
                            id: trackRow
                            required property int index
                            required property var qtObject
                            objectName: "trackRow" + index
                            width: trackView.width
                            opacity: qtObject.supportedFormat ? 1.0 : 0.45
                            Label { text: trackRow.qtObject.uniqueIndex; Layout.preferredWidth: content.numberWidth }
                            Label {
                                text: trackRow.qtObject.name
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Layout.minimumWidth: metrics.advanceWidth("Announce")
                            }
                            Label { text: trackRow.qtObject.durationString; Layout.preferredWidth: content.durationWidth }
                            Label { text: trackRow.qtObject.sizeString; Layout.preferredWidth: content.sizeWidth }
                            Label { text: trackRow.qtObject.sampleRateString; Layout.preferredWidth: content.rateWidth }
                            Label { text: trackRow.qtObject.fileSuffixString; Layout.preferredWidth: content.formatWidth }
                            Button {
                                objectName: "trackDelete" + trackRow.index
                                text: qsTr("Delete")
                                Layout.preferredWidth: content.deleteWidth
                                onClicked: content.backend.deleteTrack(trackRow.qtObject.uniqueIndex)
                            }
                        }
                    }

                    // Disk usage: used of used plus free.
                    ColumnLayout {
                        Layout.fillWidth: true
                        ProgressBar {
                            objectName: "diskUsage"
                            Layout.fillWidth: true
                            from: 0
                            to: 1
                            value: content.backend.kBytesUsed
                                   / Math.max(1, content.backend.kBytesUsed + content.backend.kBytesFree)
                        }
                        Label {
                            objectName: "diskUsageText"
                            text: qsTr("Used: %1 kB   Free: %2 kB").arg(content.backend.kBytesUsed)
                                                                    .arg(content.backend.kBytesFree)
                        }
                    }

                    RowLayout {
                        Button {
                            objectName: "uploadTracks"
                            text: qsTr("Upload…")
                            onClicked: {
                                spaceMessage.visible = false
                                uploadDialog.open()
                            }
                        }
                        Button {
                            objectName: "deleteAllTracks"
                            text: qsTr("Delete All")
                            enabled: content.backend.trackList.count > 0
                            onClicked: deleteAllDialog.open()
                        }
                        ProgressBar {
                            objectName: "uploadProgress"
                            Layout.fillWidth: true
                            visible: content.backend.filesRemaining > 0 || content.backend.fileProgress > 0
                            from: 0
                            to: 1
                            value: content.backend.fileProgress
                        }
                        Label {
                            objectName: "uploadRemaining"
                            visible: content.backend.filesRemaining > 0
                            text: qsTr("%1 file(s) to send").arg(content.backend.filesRemaining)
                        }
                    }
                    Label {
                        id: spaceMessage
                        objectName: "notEnoughSpace"
                        visible: false
                        color: "#ff6060"
                        text: qsTr("Not enough space on the unit for these files")
                    }
                }

                // The three playback channels.
                ColumnLayout {
                    Layout.fillHeight: true
                    Layout.fillWidth: false
                    Layout.preferredWidth: content.width * 0.4
                    spacing: 8

                    Handle {
                        id: splitMonoKey
                        unit: playbackPage.unit
                        object: "playback"
                        row: "splitMono"
                    }
                    HandleSwitch {
                        objectName: "splitMono"
                        text: qsTr("Split Mono")
                        param: splitMonoKey.param as SwitchHandle
                    }

                    Repeater {
                        model: content.backend.currentlyPlaying
                        delegate: Frame {
                            id: channelRow
                            required property int index
                            required property var qtObject
                            objectName: "channelRow" + index
                            Layout.fillWidth: true
                            visible: content.channelShown(qtObject.channel)

                            ColumnLayout {
                                anchors.fill: parent
                                Label {
                                    font.bold: true
                                    text: channelRow.qtObject.channel === Playback.MonoLeft ? qsTr("Mono Left")
                                          : channelRow.qtObject.channel === Playback.MonoRight ? qsTr("Mono Right")
                                          : qsTr("Stereo")
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    ComboBox {
                                        id: trackChoice
                                        objectName: "channelTrack" + channelRow.index
                                        Layout.fillWidth: true
                                        model: content.backend.trackListStringsWithID
                                    }
                                    ComboBox {
                                        id: modeChoice
                                        objectName: "channelMode" + channelRow.index
                                        Layout.preferredWidth: content.modeWidth
                                        model: content.modeNames
                                    }
                                }
                                RowLayout {
                                    Button {
                                        objectName: "channelPlay" + channelRow.index
                                        text: qsTr("Play")
                                        enabled: trackChoice.currentIndex >= 0
                                        onClicked: {
                                            const track = content.backend.trackList.get(trackChoice.currentIndex)
                                            if (track)
                                                content.backend.startPlayingTrack(channelRow.qtObject.channel,
                                                                                  track.uniqueIndex,
                                                                                  modeChoice.currentIndex)
                                        }
                                    }
                                    Button {
                                        objectName: "channelPlayPause" + channelRow.index
                                        text: channelRow.qtObject.playState === Playback.Playing ? qsTr("Pause")
                                                                                                 : qsTr("Resume")
                                        enabled: channelRow.qtObject.playState !== Playback.Idle
                                        onClicked: channelRow.qtObject.playPause()
                                    }
                                    Button {
                                        objectName: "channelStop" + channelRow.index
                                        text: qsTr("Stop")
                                        enabled: channelRow.qtObject.playState !== Playback.Idle
                                        onClicked: channelRow.qtObject.stop()
                                    }
                                }
                                RowLayout {
                                    Label {
                                        objectName: "channelName" + channelRow.index
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                        text: channelRow.qtObject.name.length > 0 ? channelRow.qtObject.name : "-"
                                    }
                                    Label {
                                        objectName: "channelState" + channelRow.index
                                        text: content.stateText(channelRow.qtObject.playState) + " "
                                              + channelRow.qtObject.trackModeString
                                    }
                                }
                                RowLayout {
                                    Label {
                                        objectName: "channelTime" + channelRow.index
                                        text: channelRow.qtObject.elapsedString + " / "
                                              + channelRow.qtObject.durationString
                                    }
                                    Label {
                                        objectName: "channelPercentage" + channelRow.index
                                        text: channelRow.qtObject.elapsedPercentageString
                                    }
                                }
                            }
                        }
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            Connections {
                target: content.backend
                function onNotEnoughSpace() {
                    spaceMessage.visible = true
                }
            }

            FileDialog {
                id: uploadDialog
                objectName: "uploadDialog"
                title: qsTr("Upload Tracks")
                fileMode: FileDialog.OpenFiles
                currentFolder: Strovel.recent.audioDirectory().length > 0
                               ? "file://" + Strovel.recent.audioDirectory() : ""
                nameFilters: content.backend.supportsFLAC ? [qsTr("Audio files (*.wav *.mp3 *.flac)")]
                                                          : [qsTr("Audio files (*.wav *.mp3)")]
                onAccepted: content.backend.uploadFiles(selectedFiles.length > 0 ? selectedFiles : [selectedFile])
            }

            Dialog {
                id: deleteAllDialog
                objectName: "deleteAllDialog"
                anchors.centerIn: parent
                width: 420
                modal: true
                title: qsTr("Delete All")
                standardButtons: Dialog.Yes | Dialog.No
                onAccepted: content.backend.deleteAllTracks()
                Label {
                    text: qsTr("Delete all tracks on the unit?")
                }
            }

            // The page is blocked while the user may not use playback.
            PermissionsBlockingArea {
                objectName: "playbackBlocking"
                anchors.fill: parent
                permission: 15
                unitManager: playbackPage.unit
            }
        }
    }
}
