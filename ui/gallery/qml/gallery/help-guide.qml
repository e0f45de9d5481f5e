import QtQuick
import Halvorine.Shared

// Each page of the quick overview, side by side at the overview sheet's size
// and stacked at the manual's width.
Rectangle {
    id: scene
    property var variants: ["1-wide", "2-wide", "3-wide", "1-narrow", "2-narrow", "3-narrow"]
    property string variant: "1-wide"
    readonly property bool wide: variant.endsWith("wide")
    width: wide ? 660 : 560
    height: wide ? 480 : 680
    color: VemoTheme.canvas
    VemoGuide {
        anchors.fill: parent
        reduceMotion: true
        page: Number(scene.variant.charAt(0)) - 1
    }
}
