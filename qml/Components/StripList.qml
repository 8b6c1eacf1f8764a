import QtQuick
import QtQuick.Controls
import ZMXStrovel

// Channel strips one below the other. Strips wider than the view scroll sideways, every
// strip as wide as the widest made so far; a strip keeps its number and name in view with
// frozenX bound to contentX and reports its width through stripMade.
ListView {
    id: list

    property real stripWidth: 0
    function stripMade(width) {
        if (width > stripWidth)
            stripWidth = width
    }

    clip: true
    spacing: Theme.minorSpacing
    contentWidth: Math.max(width - rightMargin, stripWidth)
    // Room for the scroll bars: the last strip and the end of the widest one clear them.
    rightMargin: verticalBar.width
    bottomMargin: horizontalBar.height
    flickableDirection: Flickable.AutoFlickIfNeeded
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        id: verticalBar
        objectName: list.objectName + "VerticalBar"
        policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
    ScrollBar.horizontal: ScrollBar {
        id: horizontalBar
        objectName: list.objectName + "HorizontalBar"
        policy: list.contentWidth > list.width - list.rightMargin ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
}
