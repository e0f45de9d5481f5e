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
        detail: L("Use your iPhone as a keyboard and trackpad for your Mac.")
    }
    SetupPermissionCard {
        width: page.width
        title: L("Input Control")
        allowed: page.host.inputAllowed
        detail: L("Privacy & Security → Accessibility")
    }
    SetupHint {
        objectName: "inputNote"
        width: page.width
        visible: !page.host.inputAllowed && (page.setup.inputRequested || page.flow.requested)
        text: L("Allow Halvorine under Accessibility, then return and select Continue. If the app is missing from the list, add Halvorine from Applications with the + button. The permission name may vary by macOS version.")
    }
}
