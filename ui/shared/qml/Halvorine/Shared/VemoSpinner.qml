import QtQuick
import Halvorine.Shared

// The smallest indeterminate spinner: eight spokes fading around the clock,
// turned one spoke at a time while shown.
Item {
    id: spinner
    property color color: VemoTheme.ink
    property int step: 0
    implicitWidth: 12
    implicitHeight: 12
    Accessible.role: Accessible.Indicator

    Repeater {
        model: 8
        Rectangle {
            required property int index
            x: (spinner.width - width) / 2
            y: 0
            width: Math.max(1.5, spinner.width / 8)
            height: spinner.height * 0.3
            radius: width / 2
            color: spinner.color
            opacity: 0.25 + 0.75 * ((index - spinner.step + 8) % 8) / 7
            transform: Rotation {
                origin.x: width / 2
                origin.y: spinner.height / 2
                angle: index * 45
            }
        }
    }

    Timer {
        interval: 100
        repeat: true
        running: spinner.visible
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
