import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// An on/off toggle in the switch look: the label at the leading edge, the
// switch at the trailing edge (beside the label unless the switch is given
// more width), its track green when on, the palette's grey when off.
Switch {
    id: control

    padding: 0
    spacing: 12
    font.pixelSize: VemoTextStyle.body
    opacity: enabled ? 1 : 0.5

    indicator: Rectangle {
        id: track
        implicitWidth: 38
        implicitHeight: 22
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? VemoTheme.switchGreen : VemoTheme.selectionSurface
        border.width: control.checked ? 0 : 1
        border.color: VemoTheme.rim

        Rectangle {
            id: knob
            width: track.height - 2
            height: width
            radius: width / 2
            y: 1
            x: 1 + control.visualPosition * (track.width - width - 2)
            color: control.down ? "#f2f2f2" : "#ffffff"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)

            Behavior on x {
                enabled: !control.down && !Accessibility.reduceMotion
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.OutCubic
                }
            }
        }

        // Keyboard focus: around the track.
        VemoFocusRing {
            control: control // the switch, not the indicator the ring stands in
            radius: height / 2
        }
    }

    contentItem: Text {
        readonly property real besideIndicator: control.indicator.width + (control.text.length > 0 ? control.spacing : 0)
        leftPadding: control.mirrored ? besideIndicator : 0
        rightPadding: control.mirrored ? 0 : besideIndicator
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: VemoTheme.ink
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
