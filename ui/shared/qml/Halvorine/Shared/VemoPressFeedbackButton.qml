import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// A button that draws nothing of its own: whatever it holds dims while it
// is held. The whole rectangle takes the click, not only the drawn parts.
T.AbstractButton {
    id: control
    VemoPressFeedbackStyle {
        id: feedback
        pressed: control.down
    }
    opacity: feedback.opacity
    hoverEnabled: false
    focusPolicy: Qt.TabFocus

    // Inside the button: pickers lay their choices edge to edge.
    VemoFocusRing {
        inset: 1
        radius: height / 2
    }
}
