import QtQuick
import Halvorine.Shared

// The root of every window and sheet: the canvas behind everything, the
// palette that stock controls take their colours from, and a fresh look at
// the clock whenever the window comes on screen or to the front, so that a
// window shown at 19:00 is dark at once rather than at the next minute.
Window {
    color: VemoTheme.canvas

    // A window's palette is a QML object that takes no C++ palette as a
    // whole, so the roles are set one by one; every control inside inherits
    // them. A role set on the palette itself sets it for every colour group,
    // so the disabled ones go after it, in this one function, never as
    // bindings that may run in either order when the scheme changes.
    function applyPalette() {
        palette.window = VemoTheme.canvas
        palette.windowText = VemoTheme.ink
        palette.base = VemoTheme.canvas
        palette.alternateBase = VemoTheme.panel
        palette.text = VemoTheme.ink
        palette.button = VemoTheme.panel
        palette.buttonText = VemoTheme.ink
        palette.highlight = VemoTheme.accent
        palette.highlightedText = VemoTheme.canvas
        palette.placeholderText = VemoTheme.secondary
        palette.toolTipBase = VemoTheme.panel
        palette.toolTipText = VemoTheme.ink
        palette.mid = VemoTheme.rim
        palette.midlight = VemoTheme.selectionSurface
        palette.light = VemoTheme.selectionSurface
        palette.dark = VemoTheme.secondary
        palette.link = VemoTheme.ink
        palette.disabled.windowText = VemoTheme.faded
        palette.disabled.text = VemoTheme.faded
        palette.disabled.buttonText = VemoTheme.faded
    }
    Component.onCompleted: applyPalette()
    Connections {
        target: VemoTheme
        function onChanged() {
            applyPalette()
        }
    }

    // Ctrl+W closes the window, as on every Linux desktop; a sheet takes it
    // as its dismissal.
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.WindowShortcut
        onActivated: close()
    }

    onVisibleChanged: {
        if (visible)
            Appearance.refresh()
    }
    onActiveChanged: {
        if (active)
            Appearance.refresh()
    }
}
