pragma ComponentBehavior: Bound
// Lint exceptions: list-model properties are class templates (QQmlObjectListModel<T>*) or object
// lists (QList<QObject*>), which the module's type information cannot describe.
// qmllint disable type
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZMXStrovel

// The patch matrix of a unit's I/O grid backend: sources on one axis, patch points on
// the other, one cell per patch point. A click patches or unpatches; a shift-drag clicks
// the cells along a line.
Item {
    id: ioGridPage

    required property UnitManager unit
    required property IOGridBackend grid

    // "input", "zone", "directOut", "listen" or "tieLine".
    property string mode: "input"
    property int categoryIndex: 0
    property int tieInputIndex: 0
    // Fixed per mode, so positions follow from the cell area's geometry.
    readonly property int cellSize: mode === "tieLine" ? 20 : 24
    readonly property int leftAxisWidth: 180
    // Room for a socket name written upwards under the column's number.
    readonly property int topAxisHeight: grid.useLargerTopAxis ? 128 : 28

    readonly property var categoryTypes: {
        if (mode === "input")
            return grid.inputSourceTypes;
        if (mode === "zone" || mode === "tieLine")
            return grid.zoneTargetTypes;
        if (mode === "directOut")
            return grid.directOutTargetTypes;
        return grid.listenTargetTypes;
    }
    readonly property var categoryTitles: {
        if (mode === "input")
            return grid.inputTopTitles;
        if (mode === "zone" || mode === "tieLine")
            return grid.zoneTopTitles;
        if (mode === "directOut")
            return grid.directOutTopTitles;
        return grid.listenTopTitles;
    }

    function apply() {
        if (categoryIndex >= categoryTypes.length)
            return;
        const which = categoryTypes[categoryIndex];
        if (mode === "input")
            grid.setForInput(which);
        else if (mode === "zone")
            grid.setForZone(which);
        else if (mode === "directOut")
            grid.setForDirectOut(which);
        else if (mode === "listen")
            grid.setForListenOut(which);
        else
            grid.setForTieLine(grid.inputSourceTypes[tieInputIndex], which);
    }
    function chooseMode(newMode) {
        mode = newMode;
        categoryIndex = 0;
        apply();
    }

    Binding {
        target: ioGridPage.grid
        property: "showing"
        value: ioGridPage.visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.majorSpacing

        RowLayout {
            spacing: Theme.minorSpacing
            Repeater {
                model: [["ioGridModeInput", "input", qsTr("Input Sources")],
                    ["ioGridModeZone", "zone", qsTr("Zone Outputs")],
                    ["ioGridModeDirectOut", "directOut", qsTr("Direct Outputs")],
                    ["ioGridModeListen", "listen", qsTr("Listen Outputs")],
                    ["ioGridModeTieLine", "tieLine", qsTr("Tie Lines")]]
                delegate: Button {
                    required property var modelData
                    objectName: modelData[0]
                    text: modelData[2]
                    checkable: true
                    checked: ioGridPage.mode === modelData[1]
                    onClicked: ioGridPage.chooseMode(modelData[1])
                }
            }
        }
        RowLayout {
            spacing: Theme.minorSpacing
            visible: ioGridPage.mode === "tieLine"
            Label {
                text: qsTr("From")
            }
            Repeater {
                model: ioGridPage.grid.inputTopTitles
                delegate: Button {
                    required property string modelData
                    required property int index
                    objectName: "ioGridTieInput" + index
                    text: modelData
                    checkable: true
                    checked: ioGridPage.tieInputIndex === index
                    onClicked: {
                        ioGridPage.tieInputIndex = index;
                        ioGridPage.apply();
                    }
                }
            }
        }
        RowLayout {
            spacing: Theme.minorSpacing
            Repeater {
                model: ioGridPage.categoryTitles
                delegate: Button {
                    required property string modelData
                    required property int index
                    objectName: "ioGridCategory" + index
                    text: modelData
                    checkable: true
                    checked: ioGridPage.categoryIndex === index
                    onClicked: {
                        ioGridPage.categoryIndex = index;
                        ioGridPage.apply();
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: gridView
                anchors.fill: parent
                clip: true
                contentWidth: ioGridPage.leftAxisWidth + cellArea.width
                contentHeight: ioGridPage.topAxisHeight + cellArea.height
                boundsBehavior: Flickable.StopAtBounds
                interactive: false
                ScrollBar.vertical: ScrollBar {
                }
                ScrollBar.horizontal: ScrollBar {
                }

                Row {
                    objectName: "ioGridTopAxis"
                    x: ioGridPage.leftAxisWidth
                    height: ioGridPage.topAxisHeight
                    Repeater {
                        model: ioGridPage.grid.topAxis
                        delegate: Item {
                            id: header
                            required property var qtObject
                            required property int index
                            readonly property string socketName: qtObject.nameDriver.valid ? qtObject.nameDriver.value
                                                                                           : qtObject.name
                            objectName: "ioGridTopItem" + index
                            width: ioGridPage.cellSize
                            height: ioGridPage.topAxisHeight
                            Label {
                                id: number
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: header.qtObject.label
                                font.pixelSize: 10
                                enabled: header.qtObject.available
                            }
                            // Written upwards, starting next to the grid.
                            Label {
                                objectName: "ioGridTopName" + header.index
                                visible: ioGridPage.grid.useLargerTopAxis
                                width: header.height - number.height - 4
                                height: header.width
                                x: (header.width - width) / 2
                                y: number.height + 4 + (width - height) / 2
                                rotation: -90
                                verticalAlignment: Text.AlignVCenter
                                text: header.socketName
                                font.pixelSize: 11
                                elide: Text.ElideRight
                                enabled: header.qtObject.available
                            }
                            MouseArea {
                                id: headerHover
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                            }
                            ToolTip.visible: headerHover.containsMouse && socketName.length > 0
                            ToolTip.text: qtObject.label + ": " + socketName
                            ToolTip.delay: 300
                        }
                    }
                }

                Column {
                    objectName: "ioGridLeftAxis"
                    y: ioGridPage.topAxisHeight
                    width: ioGridPage.leftAxisWidth
                    Repeater {
                        model: ioGridPage.grid.leftAxis
                        delegate: Row {
                            required property var qtObject
                            height: ioGridPage.cellSize
                            spacing: 4
                            Rectangle {
                                width: 6
                                height: parent.height - 2
                                color: parent.qtObject.hasColour ? parent.qtObject.colour : "transparent"
                            }
                            Label {
                                width: ioGridPage.leftAxisWidth - 10
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: parent.qtObject.label
                                elide: Text.ElideRight
                            }
                        }
                    }
                }

                Rectangle {
                    id: cellArea
                    objectName: "ioGridCells"
                    x: ioGridPage.leftAxisWidth
                    y: ioGridPage.topAxisHeight
                    width: ioGridPage.grid.topAxis.count * ioGridPage.cellSize
                    height: ioGridPage.grid.leftAxis.count * ioGridPage.cellSize
                    color: "#202020"

                    Repeater {
                        model: ioGridPage.grid.cells
                        delegate: Rectangle {
                            required property var modelData
                            visible: modelData.active && modelData.displayed
                            x: modelData.column * ioGridPage.cellSize + 2
                            y: modelData.row * ioGridPage.cellSize + 2
                            width: ioGridPage.cellSize - 4
                            height: ioGridPage.cellSize - 4
                            radius: 3
                            color: modelData.colour
                        }
                    }

                    MouseArea {
                        id: cellMouse
                        property int startRow: -1
                        property int startColumn: -1
                        property bool shiftLine: false
                        // The position under the pointer and what its patch point is fed by.
                        property int hoverRow: -1
                        property int hoverColumn: -1
                        property string hoverText: ""
                        anchors.fill: parent
                        hoverEnabled: true

                        function hoverAt(x, y) {
                            if (pressed || !containsMouse)
                                return;
                            const row = rowAt(y);
                            const column = columnAt(x);
                            if (row === hoverRow && column === hoverColumn)
                                return;
                            hoverRow = row;
                            hoverColumn = column;
                            hoverText = ioGridPage.grid.assignmentTextAt(row, column);
                        }
                        // Entering reports the position too, without a move.
                        onMouseXChanged: hoverAt(mouseX, mouseY)
                        onMouseYChanged: hoverAt(mouseX, mouseY)
                        onExited: {
                            hoverRow = -1;
                            hoverColumn = -1;
                            hoverText = "";
                        }

                        function rowAt(y) {
                            return Math.floor(y / ioGridPage.cellSize);
                        }
                        function columnAt(x) {
                            return Math.floor(x / ioGridPage.cellSize);
                        }

                        onPressed: function (mouse) {
                            // The patch may change: read the text again on the next move.
                            hoverRow = -1;
                            hoverText = "";
                            startRow = rowAt(mouse.y);
                            startColumn = columnAt(mouse.x);
                            shiftLine = (mouse.modifiers & Qt.ShiftModifier) !== 0;
                        }
                        onReleased: function (mouse) {
                            const grid = ioGridPage.grid;
                            const endRow = Math.max(0, Math.min(rowAt(mouse.y), grid.leftAxis.count - 1));
                            const endColumn = Math.max(0, Math.min(columnAt(mouse.x), grid.topAxis.count - 1));
                            if (!shiftLine) {
                                if (endRow === startRow && endColumn === startColumn)
                                    grid.clicked(startRow, startColumn);
                                return;
                            }
                            // The cells under the line, one per step along its longer side.
                            const steps = Math.max(Math.abs(endRow - startRow), Math.abs(endColumn - startColumn));
                            const forbidRows = grid.shiftLineForbidRowDupes();
                            const forbidColumns = grid.shiftLineForbidColumnDupes();
                            const rows = [];
                            const columns = [];
                            for (let k = 0; k <= steps; ++k) {
                                const t = steps === 0 ? 0 : k / steps;
                                const row = Math.round(startRow + (endRow - startRow) * t);
                                const column = Math.round(startColumn + (endColumn - startColumn) * t);
                                // A line holds one cell per patch point.
                                if ((forbidRows && rows.indexOf(row) >= 0) || (forbidColumns && columns.indexOf(column) >= 0))
                                    continue;
                                rows.push(row);
                                columns.push(column);
                            }
                            grid.shiftLineClick(rows, columns);
                        }
                    }

                    ToolTip {
                        objectName: "ioGridCellToolTip"
                        x: (cellMouse.hoverColumn + 1) * ioGridPage.cellSize
                        y: (cellMouse.hoverRow + 1) * ioGridPage.cellSize
                        delay: 300
                        visible: cellMouse.containsMouse && !cellMouse.pressed && text.length > 0
                        text: cellMouse.hoverText
                    }
                }
            }

            // The grid is blocked while the user may not assign I/O.
            PermissionsBlockingArea {
                objectName: "ioGridBlocking"
                anchors.fill: gridView
                permission: ioGridPage.grid.permissionNeeded
                unitManager: ioGridPage.unit
            }
        }
    }

    Component.onCompleted: apply()
}
