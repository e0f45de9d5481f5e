import QtQuick
import Halvorine.Shared

// The manual as a sheet, 580 by 680, for the windows that offer it. Done,
// Escape and the window's own close button all end in one `done`, on which
// the owner clears the flag that shows the sheet. Each showing is a new
// manual: "install" open, everything else closed, no overview.
VemoSheet {
    id: sheet

    property bool reduceMotion: Accessibility.reduceMotion

    signal done()

    title: L("Guide")
    width: 580
    height: 680
    minimumWidth: 580
    maximumWidth: 580
    minimumHeight: 680
    maximumHeight: 680

    // Escape presses Done.
    onDismissed: {
        if (item !== null)
            item.close()
    }

    VemoManual {
        reduceMotion: sheet.reduceMotion
        onClose: sheet.done()
    }
}
