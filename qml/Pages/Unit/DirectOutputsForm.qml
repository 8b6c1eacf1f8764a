import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ThemeColours 1.0
import VoskerComponents 1.0

// The unit's global direct-output settings: pick-off point and what the direct outputs follow.
GroupBox {
    id: directOutputsForm

    required property var form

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
            model: directOutputsForm.form !== null ? directOutputsForm.form.sourcePoints : []
            currentIndex: directOutputsForm.form !== null ? directOutputsForm.form.sourceIndex : 0
            enabled: directOutputsForm.form !== null
            onActivated: (index) => {
                if (directOutputsForm.form !== null)
                    directOutputsForm.form.sourceIndex = index
            }
        }
        Repeater {
            model: directOutputsForm.form === null ? [] : [
                { name: "directOutFollowFader", text: qsTr("Follow Fader"), driver: directOutputsForm.form.followChFader },
                { name: "directOutFollowMute", text: qsTr("Follow Mute"), driver: directOutputsForm.form.followChMute },
                { name: "directOutFollowAll", text: qsTr("Follow DCA"), driver: directOutputsForm.form.followAllSwitch }
            ]
            VoskerToggleButton {
                required property var modelData
                objectName: modelData.name
                text: modelData.text
                value: modelData.driver !== null && modelData.driver.value
                enabled: modelData.driver !== null
                onValueEdited: (on) => {
                    if (modelData.driver !== null)
                        modelData.driver.value = on
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
