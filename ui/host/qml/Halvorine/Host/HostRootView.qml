import QtQuick
import Halvorine.Shared
import Halvorine.Host

// Stand-in for the window's content until the real root view is in place.
Item {
    property HostController host
    property HostPresentation presentation

    Text {
        anchors.centerIn: parent
        text: parent.host ? parent.host.status : ""
        textFormat: Text.PlainText
        color: VemoTheme.ink
    }
}
