import QtQuick
import QtQuick.Controls
import Halvorine.Shared
import Halvorine.Host

// The display to share, by its size, in the settings sheet and the setup
// wizard alike. Closed while connections run: the stream keeps the display
// it started with. Its disabled look comes from the window's palette.
ComboBox {
    id: picker

    required property HostController host

    enabled: !host.running
    Accessible.name: L("Display to Share")
    font.pixelSize: VemoTextStyle.callout
    textRole: "label"
    valueRole: "displayID"
    model: host.displays.map(d => ({
        label: HostRules.displayLabel(d.width, d.height),
        displayID: d.displayID
    }))
    currentIndex: host.displays.findIndex(d => d.displayID === host.selectedDisplay)
    onActivated: index => host.selectedDisplay = valueAt(index)
}
