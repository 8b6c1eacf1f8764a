import QtQuick
import QtQuick.Controls
import ThemeColours 1.0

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
    rightMargin: 14
    bottomMargin: 14
    flickableDirection: Flickable.AutoFlickIfNeeded
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: list.objectName + "VerticalBar"
        policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
    ScrollBar.horizontal: ScrollBar {
        objectName: list.objectName + "HorizontalBar"
        policy: list.contentWidth > list.width - list.rightMargin ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
}
