import QtQuick
import QtQuick.Window
import Halvorine.Shared
import Halvorine.Host

// The main window: made by HostShell with the application's one controller,
// presentation and shell; its content is HostRootView.
VemoWindow {
    id: window
    required property HostController host
    required property HostPresentation presentation
    required property HostShell shell

    // The product's name, not looked up.
    title: "Halvorine"
    width: 820
    // Room for the error rows under the cards, so the way to the settings
    // is not cut at the bottom edge on opening.
    height: 670
    minimumWidth: 760
    minimumHeight: 580

    HostRootView {
        anchors.fill: parent
        host: window.host
        presentation: window.presentation
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: window.shell.showSettings()
    }
    // Quits from this window and from every sheet over it.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.shell.quit()
    }
}
