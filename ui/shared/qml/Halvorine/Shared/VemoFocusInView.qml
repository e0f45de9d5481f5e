import QtQuick

// Keeps keyboard focus on screen inside a scrolling view: whenever an item
// inside `view`'s content takes the focus, the view scrolls the least that
// shows it whole, with its focus ring and a small margin. An item taller
// than the view shows its top.
QtObject {
    id: follower

    required property Flickable view
    // Room kept around the item: its focus ring and a little air.
    property real margin: 12

    function contains(item) {
        for (let p = item; p; p = p.parent) {
            if (p === view.contentItem)
                return true
        }
        return false
    }

    function reveal(item) {
        if (!item || !view.visible || !contains(item))
            return
        const rect = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        const top = rect.y - margin
        const bottom = rect.y + rect.height + margin
        const lowest = view.originY
        const highest = Math.max(lowest, view.originY + view.contentHeight - view.height)
        let y = view.contentY
        if (bottom - top > view.height || top < y)
            y = top
        else if (bottom > y + view.height)
            y = bottom - view.height
        view.contentY = Math.max(lowest, Math.min(highest, y))
    }

    readonly property Connections watcher: Connections {
        target: follower.view.Window.window
        function onActiveFocusItemChanged() {
            const item = follower.view.Window.window ? follower.view.Window.window.activeFocusItem : null
            follower.reveal(item)
            // Again after the layout that the new focus may bring with it
            // (a topic that opens, a page that loads).
            Qt.callLater(follower.reveal, item)
        }
    }
}
