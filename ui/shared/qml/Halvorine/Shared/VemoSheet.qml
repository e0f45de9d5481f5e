import QtQuick
import Halvorine.Shared

// The one sheet of the application: a dialog window kept above its parent
// and modal to it. It shows while its owner's flag says so (`visible`), and
// every way the user dismisses it, Escape, Ctrl+W, the window's own close
// button or its parent window closing, reaches the owner as `dismissed`, which clears that flag; the sheet never
// hides itself, so `visible` stays bound. Escape is scoped to this window,
// so with sheets stacked only the topmost one hears it.
//
// The content is a component, made anew each time the sheet shows and
// dropped when it hides: every showing starts from the content's first
// state, as a sheet opened again should.
//
// Its root is the window root of every window, so it shows the canvas, gives
// its controls the palette and looks at the clock when it comes up.
VemoWindow {
    id: sheet

    default property Component content
    // The content while the sheet shows.
    readonly property Item item: loader.item

    signal dismissed()

    modality: Qt.WindowModal
    flags: Qt.Dialog

    Loader {
        id: loader
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: sheet.content
        focus: true
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: sheet.dismissed()
    }

    onClosing: close => {
        close.accepted = false
        sheet.dismissed()
    }

    // Whether the control below that had the focus when the sheet came up
    // showed its ring (keyboard focus): it shows it again once the window
    // below is active again, so a keyboard user sees where they were.
    property bool keyboardBelow: false

    Connections {
        target: sheet.transientParent
        ignoreUnknownSignals: true
        // The window it belongs to closing takes it down first, as it
        // would take down an attached sheet: the owner's flag is cleared,
        // so the window opened again shows no sheet of the last time.
        function onClosing() {
            if (sheet.visible)
                sheet.dismissed()
        }
        // Activation gives the focus back without a keyboard reason, which
        // hides a control's ring; the keyboard's focus comes back as such.
        function onActiveChanged() {
            const below = sheet.transientParent
            if (sheet.visible || !sheet.keyboardBelow || !below.active)
                return
            sheet.keyboardBelow = false
            // After the window's own focus-in, which comes with activation.
            Qt.callLater(() => {
                const item = below.activeFocusItem
                if (below.active && item !== null && item.focusReason !== undefined)
                    item.focusReason = Qt.TabFocusReason
            })
        }
    }

    // Keys go to the sheet while it is up, and back to the window below it
    // once it goes.
    onVisibleChanged: {
        if (visible) {
            const focused = transientParent !== null && transientParent.activeFocusItem !== undefined
                          ? transientParent.activeFocusItem : null
            keyboardBelow = focused !== null && focused.visualFocus === true
            requestActivate()
        } else if (transientParent !== null && transientParent.visible) {
            transientParent.requestActivate()
        }
    }
}
