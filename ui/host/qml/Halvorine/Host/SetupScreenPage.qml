import QtQuick
import Halvorine.Host
import Halvorine.Shared

// Step one: screen recording.
Column {
    id: page
    required property HostController host
    required property HostSetupProgress setup
    required property HostSetupFlow flow

    spacing: 18

    SetupHeading {
        width: page.width
        title: L("Share Your Screen")
        detail: L("Stream this computer’s screen and audio to your iPhone.")
    }
    SetupPermissionCard {
        width: page.width
        title: L("Screen & System Audio")
        allowed: page.host.screenAllowed
        settingsPage: page.host.permissionSettingsPage
        detail: L("No permission to grant in an X11 session: Halvorine checks that the display offers the MIT-SHM extension.")
    }
    SetupHint {
        objectName: "screenNote"
        width: page.width
        visible: !page.host.screenAllowed && (page.setup.screenRequested || page.flow.requested)
        text: L("Screen sharing needs an X11 display that offers the MIT-SHM (XShm) extension; this one does not. Log in to an X11 (Xorg) session whose X server has MIT-SHM.")
    }
}
