import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// The one scrolling page of the windows and sheets: a vertical view of
// `contentHeight` with a scroll bar while there is more than it shows. It
// keeps the keyboard's focus in sight (VemoFocusInView), and the keys scroll
// it: Up and Down by a line when the focused item has no use for them, and
// Page Up, Page Down, Home and End wherever the focus is in its window (a
// text field keeps Home and End), so a page opened at the top can be read
// with the keyboard alone. One such view per window: two would both claim
// the page keys.
Flickable {
    id: view

    // The scroll bar's policy: on while the content overflows.
    property int scrollBarPolicy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    readonly property alias scrollBar: bar
    readonly property real line: 40

    function scrollTo(y) {
        contentY = Math.max(originY, Math.min(originY + Math.max(0, contentHeight - height), y))
    }
    function scrollBy(amount) {
        scrollTo(contentY + amount)
    }

    clip: true
    contentWidth: width
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        id: bar
        policy: view.scrollBarPolicy
    }

    Keys.onUpPressed: view.scrollBy(-view.line)
    Keys.onDownPressed: view.scrollBy(view.line)

    // Scrolls the least that shows `item` whole, or its top when it is
    // taller than the view: for content that grows under an item that
    // keeps the focus.
    function revealItem(item) {
        follower.reveal(item)
    }

    VemoFocusInView {
        id: follower
        view: view
    }

    Shortcut {
        sequence: "PgUp"
        enabled: view.visible
        onActivated: view.scrollBy(-(view.height - view.line))
    }
    Shortcut {
        sequence: "PgDown"
        enabled: view.visible
        onActivated: view.scrollBy(view.height - view.line)
    }
    Shortcut {
        sequences: ["Home", "Ctrl+Home"]
        enabled: view.visible
        onActivated: view.scrollTo(view.originY)
    }
    Shortcut {
        sequences: ["End", "Ctrl+End"]
        enabled: view.visible
        onActivated: view.scrollTo(view.originY + view.contentHeight)
    }
}
