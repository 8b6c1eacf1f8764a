pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The embedded recalls of one host preset: listed with their target unit, preset and
// delay, deleted, and added to this unit, a custom address or a found unit once the loop
// check allows it.
PanelPopup {
    id: popup
    objectName: "embeddedRecallPopup"
    title: qsTr("Embedded Recalls")

    required property EmbeddedRecallFormBackend form
    // 0-based, as the unit counts presets.
    readonly property int hostScene: hostSceneBox.value - 1

    // Opens on host preset scene (0-based).
    function openForHost(scene) {
        hostSceneBox.value = scene + 1
        openForm()
    }
    function openForm() {
        popup.form.initialise()
        popup.form.setHostScene(popup.hostScene)
        message.text = ""
        popup.open()
    }
    function addRecall() {
        var unitName = popup.form.unitNames[popup.form.currentIndex]
        var result = popup.form.checkForLoops(popup.hostScene, unitName)
        if (result === EmbeddedRecall.LS_NO_LOOP) {
            popup.form.storeEmbeddedRecall(popup.hostScene, unitName)
            message.text = ""
        } else if (result === EmbeddedRecall.LS_LOOP_DETECTED) {
            message.text = qsTr("This recall would create a loop.")
        } else if (result === EmbeddedRecall.LS_WARNING) {
            confirm.text = popup.form.loopSearchMessage + "\n" + qsTr("Add anyway?")
            confirm.unitName = unitName
            confirm.open()
        } else {
            message.text = qsTr("Unable to check this recall for loops.")
        }
    }

    anchors.centerIn: parent
    width: Math.min(parent.width * 0.9, 720)
    height: Math.min(parent.height * 0.9, 640)

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Label { text: qsTr("Host preset") }
            SpinBox {
                id: hostSceneBox
                objectName: "embeddedHostScene"
                from: 1
                to: 500
                value: 1
                editable: true
                onValueModified: popup.form.setHostScene(popup.hostScene)
            }
        }

        Label {
            text: qsTr("Embedded recalls")
            font.bold: true
        }
        ListView {
            id: recallList
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            clip: true
            model: popup.form.embeddedRecalls
            delegate: RowLayout {
                id: recallRow
                required property int index
                required property string unitName
                required property string sceneName
                required property int delayTime
                objectName: "embeddedRecallRow" + index
                width: recallList.width
                Label {
                    Layout.fillWidth: true
                    text: recallRow.unitName
                    elide: Text.ElideRight
                }
                Label {
                    Layout.preferredWidth: 120
                    text: recallRow.sceneName
                }
                Label {
                    Layout.preferredWidth: 90
                    text: (recallRow.delayTime / 256).toFixed(1) + " s"
                }
                Button {
                    objectName: "embeddedRecallDelete" + recallRow.index
                    text: qsTr("Delete")
                    onClicked: popup.form.deleteEmbeddedRecall(popup.hostScene, recallRow.index)
                }
            }
            Label {
                anchors.centerIn: parent
                visible: recallList.count === 0
                text: qsTr("No embedded recalls in this preset")
                opacity: 0.7
            }
        }

        GridLayout {
            columns: 3
            Layout.fillWidth: true

            Label { text: qsTr("Unit") }
            ComboBox {
                objectName: "embeddedUnitChooser"
                Layout.fillWidth: true
                model: popup.form.unitNames
                currentIndex: popup.form.currentIndex
                onActivated: (index) => {
                    message.text = ""
                    popup.form.newUnitSelected(index)
                }
            }
            Item { width: 1 }

            Label { text: qsTr("Address") }
            TextField {
                objectName: "embeddedCustomAddress"
                Layout.fillWidth: true
                enabled: popup.form.currentIndex === 1
                text: popup.form.customIpAddress
                placeholderText: "127.0.0.2"
                onEditingFinished: popup.form.customIpAddress = text
            }
            Button {
                objectName: "embeddedTestAddress"
                text: qsTr("Test")
                enabled: popup.form.currentIndex === 1
                onClicked: popup.form.testCustomIpAddress()
            }

            Label { text: qsTr("Preset") }
            SpinBox {
                objectName: "embeddedTargetScene"
                from: popup.form.sceneNumberDriver.min
                to: popup.form.sceneNumberDriver.max
                value: popup.form.sceneNumberDriver.value
                opacity: Pending.opacity(popup.form.sceneNumberDriver.pending)
                editable: true
                onValueModified: {
                    message.text = ""
                    popup.form.sceneNumberDriver.set(value)
                }
            }
            Label {
                Layout.preferredWidth: 160
                text: popup.form.selectedSceneName
                elide: Text.ElideRight
            }

            Label { text: qsTr("Delay (s)") }
            SpinBox {
                objectName: "embeddedDelay"
                from: 0
                to: 240
                value: Math.round(popup.form.delayControlDriver.value / 256)
                opacity: Pending.opacity(popup.form.delayControlDriver.pending)
                editable: true
                onValueModified: popup.form.delayControlDriver.set(value * 256)
            }
            Item { width: 1 }
        }

        RowLayout {
            Label {
                id: message
                objectName: "embeddedMessage"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "orange"
            }
            Button {
                objectName: "embeddedAdd"
                text: qsTr("Add")
                onClicked: popup.addRecall()
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "embeddedConfirm"
        property string unitName
        property alias text: confirmText.text
        anchors.centerIn: parent
        modal: true
        title: qsTr("Embedded Recalls")
        standardButtons: Dialog.Yes | Dialog.No
        Label { id: confirmText }
        onAccepted: popup.form.storeEmbeddedRecall(popup.hostScene, unitName)
    }
}
