pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*), which the
// module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// A device's description: name, transport settings and its variables. The fields hold
// what the user types; OK, "Apply All" and Cancel write them back to the editor first.
Dialog {
    id: dialog
    objectName: "deviceDialog"

    required property DeviceControlEditorBackend editor
    required property DeviceControlBackend device
    readonly property bool http: editor.deviceMode === 1
    readonly property bool tcp: editor.deviceMode === 2
    readonly property var nameCharacters: /^[A-Za-z0-9\-=\[\]\/;',.!#$£%@~^<>&*()_+{}?:|"]{1,32}$/
    readonly property var hexBytes: /^[0-9A-Fa-f, ]*$/
    readonly property var verbCharacters: /^[A-Za-z0-9\-=\[\]\/;',.!#$£%@~^<>&*()_+{}?:|"]{0,32}$/

    signal editVariable(var variable)
    signal copyVariable(var description)

    // The device's own numbered name: the editor's is not renewed when only its index changes.
    title: device ? device.numberedDeviceName : ""
    anchors.centerIn: parent
    width: Math.min(parent.width - 40, 1100)
    height: Math.min(parent.height - 40, 760)
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        color: Theme.formBackgroundColour
    }

    onAboutToShow: readFields()

    function readFields() {
        nameField.text = editor.deviceName
        urlField.text = editor.url
        getVerbField.text = editor.getVerb
        setVerbField.text = editor.setVerb
        pollCodeField.text = editor.serverCodePollSuccess
        setCodeField.text = editor.serverCodeSetSuccess
        sslBox.checked = editor.ignoreSSLErrors
        for (let i = 0; i < 5; ++i) {
            headers.itemAt(i).nameText = editor["header" + i + "Name"]
            headers.itemAt(i).valueText = editor["header" + i + "Value"]
        }
        addressField.text = editor.tcpAddress
        portField.text = editor.tcpPort
        keepBox.checked = editor.tcpKeepConnected
        handshakeChoice.currentIndex = Math.max(0, Math.min(2, editor.tcpHandshakeType))
        passwordField.text = editor.tcpPassword
        levelChoice.currentIndex = editor.tcpPJLinkSecurityLevel === 2 ? 1 : 0
        hexBox.checked = editor.tcpHandshakeModeHex
        for (let k = 0; k < 4; ++k) {
            stages.itemAt(k).requestText = editor.hexTextOf(editor["tcpHandshake" + k + "Request"])
            stages.itemAt(k).matchText = editor["tcpHandshake" + k + "Match"]
        }
    }
    function writeFields() {
        editor.deviceName = nameField.text
        if (http) {
            editor.url = urlField.text
            editor.getVerb = getVerbField.text
            editor.setVerb = setVerbField.text
            editor.setServerCodePollSuccessFromText(pollCodeField.text)
            editor.setServerCodeSetSuccessFromText(setCodeField.text)
            editor.ignoreSSLErrors = sslBox.checked
            for (let i = 0; i < 5; ++i) {
                editor["header" + i + "Name"] = headers.itemAt(i).nameText
                editor["header" + i + "Value"] = headers.itemAt(i).valueText
            }
        } else if (tcp) {
            editor.tcpAddress = addressField.text
            editor.tcpPort = parseInt(portField.text, 10) || 0
            editor.tcpKeepConnected = keepBox.checked
            editor.tcpHandshakeType = handshakeChoice.currentIndex
            if (handshakeChoice.currentIndex === 2) {
                editor.tcpPassword = passwordField.text
                editor.tcpPJLinkSecurityLevel = levelChoice.currentIndex + 1
            }
            if (handshakeChoice.currentIndex === 1) {
                editor.tcpHandshakeModeHex = hexBox.checked
                for (let k = 0; k < 4; ++k) {
                    editor["tcpHandshake" + k + "Request"] = editor.bytesOfHexText(stages.itemAt(k).requestText)
                    editor["tcpHandshake" + k + "Match"] = stages.itemAt(k).matchText
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent

        GridLayout {
            columns: 4
            Layout.fillWidth: true
            Label { text: qsTr("Name") }
            TextField {
                id: nameField
                objectName: "deviceNameField"
                Layout.fillWidth: true
                maximumLength: 32
                validator: RegularExpressionValidator { regularExpression: dialog.nameCharacters }
            }
            Label { text: dialog.editor.deviceModeString }
            Item { Layout.fillWidth: true }

            Label { text: qsTr("URL"); visible: dialog.http }
            TextField { id: urlField; objectName: "deviceUrlField"; visible: dialog.http; maximumLength: 2000; Layout.fillWidth: true }
            CheckBox { id: sslBox; visible: dialog.http; text: qsTr("Ignore SSL Errors") }
            Item { visible: dialog.http }
            Label { text: qsTr("Poll Verb / Success Code"); visible: dialog.http }
            TextField {
                id: getVerbField
                visible: dialog.http
                maximumLength: 32
                validator: RegularExpressionValidator { regularExpression: dialog.verbCharacters }
            }
            TextField { id: pollCodeField; visible: dialog.http; validator: RegularExpressionValidator { regularExpression: /^[0-9]{0,6}$/ } }
            Item { visible: dialog.http }
            Label { text: qsTr("Set Verb / Success Code"); visible: dialog.http }
            TextField {
                id: setVerbField
                visible: dialog.http
                maximumLength: 32
                validator: RegularExpressionValidator { regularExpression: dialog.verbCharacters }
            }
            TextField { id: setCodeField; visible: dialog.http; validator: RegularExpressionValidator { regularExpression: /^[0-9]{0,6}$/ } }
            Item { visible: dialog.http }

            Label { text: qsTr("Address"); visible: dialog.tcp }
            TextField { id: addressField; objectName: "deviceTcpAddressField"; visible: dialog.tcp; Layout.fillWidth: true }
            Label { text: qsTr("Port"); visible: dialog.tcp }
            TextField {
                id: portField
                objectName: "deviceTcpPortField"
                visible: dialog.tcp
                validator: RegularExpressionValidator { regularExpression: /^[0-9]{0,6}$/ }
            }
            CheckBox { id: keepBox; visible: dialog.tcp; text: qsTr("Keep Connected") }
            ComboBox {
                id: handshakeChoice
                objectName: "deviceHandshakeType"
                visible: dialog.tcp
                model: [qsTr("No Handshake"), qsTr("Sequence"), qsTr("PJLink")]
            }
            TextField {
                id: passwordField
                visible: dialog.tcp && handshakeChoice.currentIndex === 2
                echoMode: TextInput.Password
                maximumLength: 64
                placeholderText: qsTr("Password")
            }
            ComboBox {
                id: levelChoice
                visible: dialog.tcp && handshakeChoice.currentIndex === 2
                model: [qsTr("Normal (1)"), qsTr("Enhanced (2)")]
            }
            CheckBox {
                id: hexBox
                visible: dialog.tcp && handshakeChoice.currentIndex === 1
                text: qsTr("Hexadecimal Matches")
            }
        }

        // Login sequence: per stage the bytes sent, as hexadecimal text, and the reply expected.
        Repeater {
            id: stages
            model: 4
            delegate: RowLayout {
                required property int index
                property alias requestText: stageRequest.text
                property alias matchText: stageMatch.text
                visible: dialog.tcp && handshakeChoice.currentIndex === 1
                Layout.fillWidth: true
                Label { text: qsTr("Stage %1").arg(parent.index + 1) }
                TextField {
                    id: stageRequest
                    objectName: "deviceStageRequest" + parent.index
                    maximumLength: 2000
                    Layout.preferredWidth: 300
                    placeholderText: qsTr("Bytes (hex)")
                    validator: RegularExpressionValidator { regularExpression: dialog.hexBytes }
                }
                TextField {
                    id: stageMatch
                    objectName: "deviceStageMatch" + parent.index
                    maximumLength: 2000
                    Layout.fillWidth: true
                    placeholderText: qsTr("Reply")
                }
            }
        }

        Repeater {
            id: headers
            model: 5
            delegate: RowLayout {
                required property int index
                property alias nameText: headerName.text
                property alias valueText: headerValue.text
                visible: dialog.http
                Layout.fillWidth: true
                Label { text: qsTr("Header %1").arg(parent.index + 1) }
                TextField { id: headerName; maximumLength: 2000; Layout.preferredWidth: 200 }
                TextField { id: headerValue; maximumLength: 2000; Layout.fillWidth: true }
            }
        }

        ListView {
            id: variables
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.editor.editorVarBackends
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                id: varRow
                required property var qtObject
                required property int index
                readonly property var variable: qtObject
                objectName: "varRow" + index
                width: ListView.view.width
                Label { Layout.preferredWidth: 260; text: varRow.variable.numberedVarName; elide: Text.ElideRight }
                Label { Layout.preferredWidth: 80; text: varRow.variable.varTypeString }
                Label { Layout.fillWidth: true; text: varRow.variable.initialValueAsString; elide: Text.ElideRight }
                Button { objectName: "varEdit" + varRow.index; text: qsTr("Edit\u2026"); onClicked: dialog.editVariable(varRow.variable) }
                Button {
                    objectName: "varCopyTo" + varRow.index
                    text: qsTr("Copy To\u2026")
                    enabled: varRow.variable.isConfigured
                    onClicked: dialog.copyVariable(dialog.editor.createCopyToVarGridSelection(varRow.index))
                }
                Button {
                    objectName: "varCopyFrom" + varRow.index
                    text: qsTr("Copy From\u2026")
                    onClicked: dialog.copyVariable(dialog.editor.createCopyFromVarGridSelection(varRow.index))
                }
                Button { objectName: "varUp" + varRow.index; text: "\u25B2"; enabled: varRow.index > 0; onClicked: varRow.variable.moveUp() }
                Button { objectName: "varDown" + varRow.index; text: "\u25BC"; enabled: varRow.index < 127; onClicked: varRow.variable.moveDown() }
                Button {
                    objectName: "varDelete" + varRow.index
                    text: qsTr("Delete")
                    enabled: varRow.variable.isConfigured
                    onClicked: varRow.variable.deleteVar()
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "deviceOk"
                text: qsTr("OK")
                enabled: nameField.text.length > 0
                onClicked: { dialog.writeFields(); dialog.device.applyEdits(); dialog.close() }
            }
            Button {
                objectName: "deviceApplyAll"
                text: qsTr("Apply All")
                enabled: nameField.text.length > 0
                onClicked: { dialog.writeFields(); dialog.device.applyEdits() }
            }
            Button {
                objectName: "deviceCancel"
                text: qsTr("Cancel")
                onClicked: {
                    dialog.writeFields()
                    if (dialog.device.hasEdits())
                        discardDialog.open()
                    else
                        dialog.close()
                }
            }
        }
    }

    Dialog {
        id: discardDialog
        objectName: "deviceDiscardDialog"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Yes | Dialog.No
        title: qsTr("All changes will be discarded - are you sure?")
        onAccepted: dialog.close()
    }
}
