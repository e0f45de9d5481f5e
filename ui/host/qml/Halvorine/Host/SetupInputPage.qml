import QtQuick
import Halvorine.Host
import Halvorine.Shared

// Step two: input control (accessibility).
Column {
    id: page
    required property HostController host
    required property HostSetupProgress setup
    required property HostSetupFlow flow

    spacing: 18

    SetupHeading {
        width: page.width
        title: L("Input Control")
        detail: L("Use your iPhone as a keyboard and trackpad for this computer.")
    }
    SetupPermissionCard {
        width: page.width
        title: L("Input Control")
        allowed: page.host.inputAllowed
        settingsPage: page.host.permissionSettingsPage
        detail: L("No permission to grant in an X11 session: Halvorine checks that the display offers the XTEST extension.")
    }
    SetupHint {
        objectName: "inputNote"
        width: page.width
        visible: !page.host.inputAllowed && (page.setup.inputRequested || page.flow.requested)
        text: L("Input control needs an X11 display that offers the XTEST extension; this one does not. Log in to an X11 (Xorg) session whose X server has XTEST.")
    }
}
