import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// One variable's settings for the device's transport. OK writes them to the variable.
Dialog {
    id: dialog
    objectName: "varDialog"

    property var variable: null
    required property DeviceControlEditorBackend editor
    property int deviceMode: 0
    readonly property bool http: deviceMode === 1
    readonly property bool tcp: deviceMode === 2
    readonly property var nameCharacters: /^[A-Za-z0-9\-=\[\]\/;',.!#$£%@~^<>&*()_+{}?:|"]{1,32}$/
    readonly property var roundings: [-1, 0, 1, 2]
    readonly property var hexBytes: /^[0-9A-Fa-f, ]*$/

    title: variable ? variable.numberedVarName : ""
    anchors.centerIn: parent
    width: Math.min(parent.width - 40, 700)
    modal: true
    background: Rectangle {
        color: Theme.formBackgroundColour
    }

    onAboutToShow: {
        nameField.text = variable.varName
        typeChoice.currentIndex = variable.varType === 0 ? 0 : 1
        readOnlyBox.checked = variable.readOnly
        pollField.text = variable.pollSeconds
        timeoutField.text = variable.timeoutSeconds
        urlAdditionField.text = variable.urlAddition
        urlGetField.text = variable.urlAdditionGet
        urlSetField.text = variable.urlAdditionSet
        provisionChoice.currentIndex = variable.provisionInContent ? 0 : 1
        matchTrueField.text = http ? variable.matchTrue : variable.tcpMatchTrue
        matchFalseField.text = http ? variable.matchFalse : variable.tcpMatchFalse
        setTrueField.text = variable.setTrue
        setFalseField.text = variable.setFalse
        jsonField.text = variable.jsonExtraction
        roundingChoice.currentIndex = Math.max(0, roundings.indexOf(variable.httpNumDecimalPoints))
        tcpGetField.text = editor.hexTextOf(variable.tcpGet)
        tcpSetTrueField.text = editor.hexTextOf(variable.tcpSetTrue)
        tcpSetFalseField.text = editor.hexTextOf(variable.tcpSetFalse)
        tcpSetOkField.text = variable.tcpMatchSetOK
        tcpHexBox.checked = variable.tcpMatchModeHex
    }

    ColumnLayout {
        anchors.fill: parent
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Label { text: qsTr("Name") }
            TextField {
                id: nameField
                objectName: "varNameField"
                Layout.fillWidth: true
                maximumLength: 32
                validator: RegularExpressionValidator { regularExpression: dialog.nameCharacters }
            }
            Label { text: qsTr("Type") }
            ComboBox { id: typeChoice; objectName: "varTypeChoice"; model: [qsTr("Not Configured"), qsTr("Boolean")] }
            Label { text: qsTr("Read Only") }
            CheckBox { id: readOnlyBox }
            Label { text: qsTr("Poll Seconds") }
            TextField { id: pollField; validator: DoubleValidator { bottom: 0 } }
            Label { text: qsTr("Timeout Seconds") }
            TextField { id: timeoutField; validator: DoubleValidator { bottom: 0 } }
            Label { text: qsTr("URL Addition"); visible: dialog.http }
            TextField { id: urlAdditionField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("URL Addition (Poll)"); visible: dialog.http }
            TextField { id: urlGetField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("URL Addition (Set)"); visible: dialog.http }
            TextField { id: urlSetField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Value In"); visible: dialog.http }
            ComboBox { id: provisionChoice; visible: dialog.http; model: [qsTr("HTTP Content"), qsTr("URL")] }
            Label { text: qsTr("JSON Extraction"); visible: dialog.http }
            TextField { id: jsonField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Rounding"); visible: dialog.http }
            ComboBox {
                id: roundingChoice
                visible: dialog.http
                model: [qsTr("None"), qsTr("Integer"), qsTr("One Decimal Place"), qsTr("Two Decimal Places")]
            }
            Label { text: qsTr("Response Meaning True") }
            TextField { id: matchTrueField; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Response Meaning False") }
            TextField { id: matchFalseField; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Set True"); visible: dialog.http }
            TextField { id: setTrueField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Set False"); visible: dialog.http }
            TextField { id: setFalseField; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Poll Bytes (hex)"); visible: dialog.tcp }
            TextField {
                id: tcpGetField
                objectName: "varTcpGetField"
                visible: dialog.tcp
                maximumLength: 2000
                Layout.fillWidth: true
                validator: RegularExpressionValidator { regularExpression: dialog.hexBytes }
            }
            Label { text: qsTr("Set True Bytes (hex)"); visible: dialog.tcp }
            TextField {
                id: tcpSetTrueField
                objectName: "varTcpSetTrueField"
                visible: dialog.tcp
                maximumLength: 2000
                Layout.fillWidth: true
                validator: RegularExpressionValidator { regularExpression: dialog.hexBytes }
            }
            Label { text: qsTr("Set False Bytes (hex)"); visible: dialog.tcp }
            TextField {
                id: tcpSetFalseField
                objectName: "varTcpSetFalseField"
                visible: dialog.tcp
                maximumLength: 2000
                Layout.fillWidth: true
                validator: RegularExpressionValidator { regularExpression: dialog.hexBytes }
            }
            Label { text: qsTr("Set Reply Meaning OK"); visible: dialog.tcp }
            TextField { id: tcpSetOkField; visible: dialog.tcp; maximumLength: 2000; Layout.fillWidth: true }
            Label { text: qsTr("Hexadecimal Matches"); visible: dialog.tcp }
            CheckBox { id: tcpHexBox; visible: dialog.tcp }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "varOk"
                text: qsTr("OK")
                enabled: nameField.text.length > 0
                onClicked: {
                    const v = dialog.variable
                    v.varName = nameField.text
                    v.varType = typeChoice.currentIndex
                    v.readOnly = readOnlyBox.checked
                    v.pollSeconds = Number(pollField.text)
                    v.timeoutSeconds = Number(timeoutField.text)
                    if (dialog.http) {
                        v.urlAddition = urlAdditionField.text
                        v.urlAdditionGet = urlGetField.text
                        v.urlAdditionSet = urlSetField.text
                        v.provisionInContent = provisionChoice.currentIndex === 0
                        v.jsonExtraction = jsonField.text
                        v.httpNumDecimalPoints = dialog.roundings[roundingChoice.currentIndex]
                        v.matchTrue = matchTrueField.text
                        v.matchFalse = matchFalseField.text
                        v.setTrue = setTrueField.text
                        v.setFalse = setFalseField.text
                    } else {
                        v.tcpMatchTrue = matchTrueField.text
                        v.tcpMatchFalse = matchFalseField.text
                        v.tcpMatchSetOK = tcpSetOkField.text
                        v.tcpMatchModeHex = tcpHexBox.checked
                        v.tcpGet = dialog.editor.bytesOfHexText(tcpGetField.text)
                        v.tcpSetTrue = dialog.editor.bytesOfHexText(tcpSetTrueField.text)
                        v.tcpSetFalse = dialog.editor.bytesOfHexText(tcpSetFalseField.text)
                    }
                    dialog.close()
                }
            }
            Button { text: qsTr("Cancel"); onClicked: dialog.close() }
        }
    }
}
