import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The unit's global direct-output settings: pick-off point and what the direct outputs follow.
GroupBox {
    id: directOutputsForm

    required property DirectOutFormBackend form

    title: qsTr("Direct Outputs")

    RowLayout {
        anchors.fill: parent
        spacing: Theme.majorSpacing

        Label {
            text: qsTr("Source")
        }
        ComboBox {
            objectName: "directOutSource"
            Layout.preferredWidth: 180
            model: directOutputsForm.form.sourcePoints
            currentIndex: directOutputsForm.form.sourceIndex
            onActivated: (index) => directOutputsForm.form.sourceIndex = index
        }
        Repeater {
            model: [
                { name: "directOutFollowFader", text: qsTr("Follow Fader"), handle: directOutputsForm.form.followChFader },
                { name: "directOutFollowMute", text: qsTr("Follow Mute"), handle: directOutputsForm.form.followChMute },
                { name: "directOutFollowAll", text: qsTr("Follow DCA"), handle: directOutputsForm.form.followAllSwitch }
            ]
            HandleToggle {
                required property var modelData
                objectName: modelData.name
                text: modelData.text
                param: modelData.handle
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
