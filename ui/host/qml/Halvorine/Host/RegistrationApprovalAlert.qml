import QtQuick
import QtQuick.Window
import Halvorine.Shared
import Halvorine.Host

// The question asked when a paired iPhone asks to pair again and cannot prove
// its earlier pairing: a small window-modal alert over `parentWindow`.
//
// Use: declare it where the question belongs, with the flag that makes it the
// live one there, e.g. in the main window's root
//     RegistrationApprovalAlert {
//         host: root.host
//         active: setupCompleted && !showingSetup
//         parentWindow: root.Window.window
//     }
// and in the setup wizard, whose window is the review sheet while that is up
//     RegistrationApprovalAlert { host: wizard.host; parentWindow: wizard.Window.window }
// Properties:
//     host: HostController         the controller whose approval is asked
//     active: bool (true)          this instance may show the question; keep
//                                  exactly one instance active, so the
//                                  question is never up twice
//     parentWindow: Window (null)  the window it belongs to, which it stays
//                                  above and blocks while it is up
//     readonly shown: bool         active and an approval is pending
// It is up exactly while `shown`. "Cancel" and Escape answer (id, false),
// "Allow Pairing Again" answers (id, true); the controller then clears the
// approval, which takes the alert down. Closing it any other way answers
// nothing and leaves it up. A newer approval shows its own name. Return does
// not allow: replacing a device's key takes a click.
Window {
    id: alert
    property HostController host: null
    property bool active: true
    property Window parentWindow: null
    readonly property bool shown: active && host !== null && host.hasApproval

    function answer(allow) {
        if (alert.host !== null && alert.host.hasApproval) {
            alert.host.resolveRegistrationApproval(alert.host.approvalID, allow)
        }
    }

    transientParent: parentWindow
    modality: Qt.WindowModal
    flags: Qt.Dialog
    title: L("Pair this iPhone again?")
    width: panel.implicitWidth
    height: panel.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: VemoTheme.canvas
    visible: shown

    onShownChanged: {
        if (shown) {
            alert.requestActivate()
        }
    }
    // The window manager's close answers nothing; while the question is
    // pending it stays.
    onClosing: close => close.accepted = !alert.shown

    RegistrationApprovalPanel {
        id: panel
        objectName: "approvalPanel"
        anchors.fill: parent
        focus: true
        name: alert.host !== null ? alert.host.approvalName : ""
        onCancelled: alert.answer(false)
        onAllowed: alert.answer(true)
        Keys.onEscapePressed: alert.answer(false)
    }
}
