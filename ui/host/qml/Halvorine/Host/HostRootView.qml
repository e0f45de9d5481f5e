import QtQuick
import QtQuick.Window
import Halvorine.Host
import Halvorine.Shared

// The main window's content. Until setup is complete the setup wizard fills
// the window; afterwards the host view does, and the wizard can be shown
// again over it as a sheet. The approval question is asked by exactly one
// of the root and the wizard: the wizard's while it is on screen, the
// root's otherwise.
Item {
    id: root
    property HostController host
    // The application's settings and guide flags.
    property HostPresentation presentation
    property bool showingSetup: false
    readonly property alias setup: setupProgress

    // Made once, from what the window finds when it opens: a phone already
    // paired or hosting switched on before counts as setup done when no
    // completion is stored.
    HostSetupProgress {
        id: setupProgress
        settings: Settings
        hasExistingRegistration: root.host !== null && root.host.devices.length > 0
        hasUsedHost: Settings.boolValue("hostEnabled", false)
    }

    // While the wizard is on screen the tray's Guide opens its manual and
    // Settings wait for nothing.
    readonly property bool wizardShowing: !setupProgress.completed || root.showingSetup
    Binding {
        target: root.presentation
        when: root.presentation !== null
        property: "setupShowing"
        value: root.wizardShowing
    }
    Connections {
        target: root.presentation
        function onSetupGuideRequested() {
            const wizard = setupProgress.completed ? setupSheet.item : wizardFace.item
            if (wizard !== null)
                wizard.showingManual = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    Loader {
        id: wizardFace
        objectName: "wizardFace"
        active: !setupProgress.completed
        anchors.centerIn: parent
        width: 520
        height: 490
        sourceComponent: HostSetupView {
            host: root.host
            setup: setupProgress
            reviewing: false
            onClose: root.showingSetup = false
        }
    }

    Loader {
        objectName: "hostFace"
        active: setupProgress.completed
        anchors.fill: parent
        sourceComponent: HostView {
            host: root.host
            presentation: root.presentation
            onSetupRequested: {
                setupProgress.step = HostSetupProgress.Screen
                root.showingSetup = true
            }
        }
    }

    VemoSheet {
        id: setupSheet
        objectName: "setupSheet"
        transientParent: root.Window.window
        visible: setupProgress.completed && root.showingSetup
        width: 520
        height: 490
        minimumWidth: 520
        minimumHeight: 490
        maximumWidth: 520
        maximumHeight: 490
        onDismissed: root.showingSetup = false
        HostSetupView {
            host: root.host
            setup: setupProgress
            reviewing: true
            onClose: root.showingSetup = false
        }
    }

    RegistrationApprovalAlert {
        objectName: "rootApproval"
        host: root.host
        active: setupProgress.completed && !root.showingSetup
        parentWindow: root.Window.window
    }
}
