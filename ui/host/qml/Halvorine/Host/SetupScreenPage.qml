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
        detail: L("Stream your Mac screen and audio to your iPhone.")
    }
    SetupPermissionCard {
        width: page.width
        title: L("Screen & System Audio")
        allowed: page.host.screenAllowed
        detail: L("Privacy & Security → Screen & System Audio Recording")
    }
    SetupHint {
        objectName: "screenNote"
        width: page.width
        visible: !page.host.screenAllowed && (page.setup.screenRequested || page.flow.requested)
        text: L("After enabling access, quit Halvorine completely and reopen it from Applications if this step still says Permission Needed. Setup resumes here.")
    }
}
