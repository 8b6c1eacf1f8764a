import QtQuick
import QtQuick.Controls

// The LCD screen of a simulated controller's strip (cQtSignalSlotLCDScreenDriver): the
// channel colour as its border, the mix-send colour as a band, the north widget (text or
// button), two mid-area lines, the east fader or meter and the south widget (text, button,
// gain bar or pan marker).
Rectangle {
    id: lcd

    // The screen's driver, or null.
    property var screen: null
    property int number: 0

    readonly property color textColour: "#ffffff"

    objectName: "simScreen" + number
    implicitWidth: 128
    implicitHeight: 112
    color: "#000000"
    border.color: screen ? screen.borderColour : "#1e1e1e"
    border.width: 4

    // The mix-send colour.
    Rectangle {
        x: 4
        y: 4
        width: parent.width - 8
        height: 4
        color: lcd.screen ? lcd.screen.mixSendColour : "#1e1e1e"
    }

    // North: text, or a button in its off or on colour.
    Rectangle {
        id: north
        x: 8
        y: 10
        width: parent.width - 26
        height: 22
        radius: 3
        color: !lcd.screen || lcd.screen.northWidgetType !== 1 ? "transparent"
               : lcd.screen.northButtonWidgetState ? lcd.screen.northButtonWidgetOnColour
                                                   : lcd.screen.northButtonWidgetOffColour
        Label {
            objectName: "simScreenNorth" + lcd.number
            anchors.fill: parent
            text: lcd.screen ? lcd.screen.northText : ""
            color: lcd.textColour
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 13
        }
    }
    Label {
        objectName: "simScreenMid1" + lcd.number
        x: 8
        y: 36
        width: north.width
        text: lcd.screen ? lcd.screen.midAreaText1 : ""
        color: lcd.textColour
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
    }
    Label {
        objectName: "simScreenMid2" + lcd.number
        x: 8
        y: 54
        width: north.width
        text: lcd.screen ? lcd.screen.midAreaText2 : ""
        color: lcd.textColour
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
    }

    // East: the fader's position (types 2 and 3) and the meter beside it (type 3).
    Item {
        x: parent.width - 16
        y: 10
        width: 10
        height: parent.height - 20
        visible: lcd.screen !== null && lcd.screen.eastWidgetType >= 2
        Rectangle {
            anchors.bottom: parent.bottom
            width: 4
            height: parent.height * (lcd.screen ? lcd.screen.eastFaderWidgetValue : 0)
            color: "#e1e1e1"
        }
        Rectangle {
            x: 6
            anchors.bottom: parent.bottom
            visible: lcd.screen !== null && lcd.screen.eastWidgetType === 3
            width: 4
            height: parent.height * (lcd.screen ? lcd.screen.eastMeterWidgetValue : 0)
            color: "#2ecc71"
        }
    }

    // South: text or a button (types 0 and 1), a gain bar (2) or a pan marker (3).
    Rectangle {
        id: south
        x: 8
        y: parent.height - 32
        width: north.width
        height: 22
        radius: 3
        readonly property int type: lcd.screen ? lcd.screen.southWidgetType : 0
        color: type !== 1 ? "transparent"
               : lcd.screen.southButtonWidgetState ? lcd.screen.southButtonWidgetOnColour
                                                   : lcd.screen.southButtonWidgetOffColour
        Label {
            objectName: "simScreenSouth" + lcd.number
            anchors.fill: parent
            visible: south.type <= 1
            text: lcd.screen ? lcd.screen.southText : ""
            color: lcd.textColour
            horizontalAlignment: south.type === 0 && lcd.screen && lcd.screen.southTextAlignment === 0
                                 ? Text.AlignLeft : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 13
        }
        Rectangle {
            visible: south.type === 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * (lcd.screen ? lcd.screen.southGainWidgetValue : 0)
            height: 8
            color: "#e1e1e1"
        }
        Item {
            visible: south.type === 3
            anchors.fill: parent
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 2
                color: "#808080"
            }
            Rectangle {
                x: (parent.width - width) * (1 + (lcd.screen ? lcd.screen.southPanWidgetValue : 0)) / 2
                anchors.verticalCenter: parent.verticalCenter
                width: 4
                height: 14
                color: "#ffffff"
            }
        }
    }
}
