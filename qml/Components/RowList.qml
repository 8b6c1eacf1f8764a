import QtQuick
import QtQuick.Controls

// Rows one below the other, each as wide as the view less its scroll bar or as the widest
// row made so far, whichever is wider: rows wider than the view scroll sideways. A row
// takes rowWidth and reports its implicit width through rowMade.
ListView {
    id: list

    property real widestRow: 0
    readonly property real rowWidth: Math.max(width - rightMargin, widestRow)
    function rowMade(width) {
        if (width > widestRow)
            widestRow = width
    }

    clip: true
    contentWidth: rowWidth
    rightMargin: verticalBar.width
    bottomMargin: horizontalBar.visible ? horizontalBar.height : 0
    flickableDirection: Flickable.AutoFlickIfNeeded
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        id: verticalBar
        objectName: list.objectName + "VerticalBar"
    }
    ScrollBar.horizontal: ScrollBar {
        id: horizontalBar
        objectName: list.objectName + "HorizontalBar"
        policy: list.rowWidth > list.width - list.rightMargin ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
}
