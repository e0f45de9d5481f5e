import QtQuick
import Halvorine.Shared
import Halvorine.Host

// The re-pairing question over the main window: an everyday name, and a
// long one with markup that must show as it is.
Rectangle {
    property var variants: ["name", "markup"]
    property string variant: "name"
    width: 560
    height: 340
    color: VemoTheme.canvas

    // The window below, dimmed while the alert is up.
    Rectangle {
        anchors.fill: parent
        color: VemoTheme.ink
        opacity: 0.12
    }

    Rectangle {
        anchors.centerIn: panel
        width: panel.width + 2
        height: panel.height + 2
        color: VemoTheme.rim
    }

    RegistrationApprovalPanel {
        id: panel
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        clip: true
        name: variant === "name" ? "Jisoo's iPhone" : "<b>x</b> & <img src=q> with a name that runs on for a while"
    }
}
