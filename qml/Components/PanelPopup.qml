import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// A page's modal popup: a title bar with a Close button over the content. It takes the
// keyboard focus when it opens, so Escape closes it too; it stays inside the window and
// clips what does not fit.
Dialog {
    id: popup

    modal: true
    focus: true
    clip: true
    margins: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Drawn here, not left to the style: the title bar sits on it too.
    background: Rectangle {
        color: Theme.formBackgroundColour
        border.color: Theme.tftActiveColour
    }

    header: Pane {
        objectName: "popupTitleBar"
        padding: Theme.minorSpacing
        background: null

        RowLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                text: popup.title
                font.bold: true
                elide: Text.ElideRight
            }
            Button {
                objectName: "popupClose"
                text: qsTr("Close")
                onClicked: popup.close()
            }
        }
    }
}
