import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// "Computer Settings": everything set on this computer, in one scrolling page of
// sections. It owns no state: it shows the controller, writes through its
// operations, binds the stored settings, and closes by clearing
// `presentation.settings` ("Show Setup Again" first asks the main window,
// through `view`, to open the setup once the sheet has gone).
Item {
    id: sheet

    required property HostController host
    required property HostPresentation presentation
    required property HostViewState view

    readonly property bool hasDisplays: host.displays.length > 0
    // How far the page is scrolled, of how far it can be.
    property alias scrollPosition: scroller.contentY
    readonly property real scrollRange: Math.max(0, scroller.contentHeight - scroller.height)

    implicitWidth: 520
    implicitHeight: 660

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 18
            Layout.bottomMargin: 18

            Text {
                text: L("Computer Settings")
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.title2
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
            }
            Item {
                Layout.fillWidth: true
            }
            VemoButton {
                objectName: "doneButton"
                compact: true
                VemoKeys.isDefault: true
                text: L("Done")
                onClicked: sheet.presentation.settings = false
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VemoTheme.rim
        }

        VemoScrollView {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: sections.implicitHeight + 56

            Column {
                id: sections
                objectName: "sections"
                x: 28
                y: 28
                width: scroller.width - 56
                spacing: 24

                HostSettingsSection {
                    objectName: "menuBarSection"
                    width: parent.width
                    first: true
                    title: L("System Tray")

                    StoredSetting {
                        id: menuBarExtra
                        key: "showMenuBarExtra"
                        fallback: true
                    }
                    // A desktop without tray icons shows none, whatever is
                    // stored, and closing the window quits there.
                    VemoSwitch {
                        objectName: "menuBarSwitch"
                        width: parent.width
                        text: L("Show Halvorine in the system tray")
                        enabled: sheet.presentation.trayAvailable
                        checked: sheet.presentation.trayAvailable
                                 && (menuBarExtra.value === true || menuBarExtra.value === "true")
                        onToggled: menuBarExtra.value = checked
                    }
                    VemoCaption {
                        objectName: "menuBarNote"
                        width: parent.width
                        text: sheet.presentation.trayAvailable
                              ? L("Closing the window keeps Halvorine running. Use the tray icon to reopen it or quit.")
                              : L("This desktop shows no tray icons, so closing the window quits Halvorine.")
                    }
                }

                HostSettingsSection {
                    objectName: "appearanceSection"
                    width: parent.width
                    title: L("Appearance")

                    VemoAppearanceSettings {
                        width: parent.width
                    }
                }

                HostSettingsSection {
                    objectName: "videoQualitySection"
                    width: parent.width
                    title: L("Video Quality")

                    VideoQualitySettings {
                        objectName: "videoQualityPanel"
                        width: parent.width
                        selection: sheet.host.videoQuality
                        changing: sheet.host.videoQualityChanging
                        perDevice: false
                        isDefault: true
                        enabled: !sheet.host.busy
                        onPicked: value => sheet.host.setVideoQuality(value)
                    }
                }

                HostSettingsSection {
                    objectName: "keepAwakeSection"
                    width: parent.width
                    title: L("Keep Computer Awake")

                    PowerSettings {
                        objectName: "powerPanel"
                        width: parent.width
                        selection: sheet.host.powerPolicy
                        active: sheet.host.isPreventingSleep
                        showsDetails: true
                        onPicked: value => sheet.host.setPowerPolicy(value)
                    }
                    VemoCaption {
                        width: parent.width
                        text: L("Does not prevent sleep when you close the lid or put this computer to sleep yourself.")
                    }
                }

                HostSettingsSection {
                    objectName: "microphoneSection"
                    width: parent.width
                    title: L("Microphone")

                    RowLayout {
                        width: parent.width
                        height: Math.max(30, implicitHeight)
                        spacing: 12

                        RowLayout {
                            spacing: 6
                            SymbolIcon {
                                name: "mic"
                                size: VemoTextStyle.subheadline
                            }
                            // The virtual device's own name.
                            Text {
                                text: "Halvorine Microphone"
                                color: VemoTheme.ink
                                font.pixelSize: VemoTextStyle.subheadline
                                font.weight: Font.Medium
                                textFormat: Text.PlainText
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 8
                        }
                        RowLayout {
                            objectName: "microphoneReady"
                            visible: sheet.host.microphoneReady
                            spacing: 4
                            SymbolIcon {
                                name: "checkmark.circle"
                                size: VemoTextStyle.caption
                                color: VemoTheme.secondary
                            }
                            Text {
                                text: L("Ready to Use")
                                color: VemoTheme.secondary
                                font.pixelSize: VemoTextStyle.caption
                                textFormat: Text.PlainText
                            }
                        }
                        HostSmallButton {
                            objectName: "installButton"
                            visible: !sheet.host.microphoneReady
                            text: L("Install…")
                            onClicked: sheet.host.installMicrophone()
                        }
                    }
                    // Told here, where "Install…" was chosen: the main
                    // window's error line lies under this sheet.
                    VemoIssueNote {
                        objectName: "microphoneIssue"
                        width: parent.width
                        visible: text.length > 0
                        text: sheet.host.microphoneInstallIssue
                    }

                    Column {
                        width: parent.width
                        spacing: 12
                        HostSettingsStep {
                            width: parent.width
                            number: 1
                            title: L("Enable on iPhone")
                            detail: L("In Vemo Settings → Microphone, turn on Use iPhone as Mac Microphone.")
                        }
                        HostSettingsStep {
                            width: parent.width
                            number: 2
                            title: L("Select in Your Meeting App")
                            detail: L("Input Device → Halvorine Microphone")
                        }
                    }

                    VemoCaption {
                        objectName: "installerNote"
                        width: parent.width
                        visible: !sheet.host.microphoneReady
                        text: L("Halvorine opens the microphone package (.deb) with your software installer, which asks for an administrator password.")
                    }
                }

                HostSettingsSection {
                    objectName: "permissionsSection"
                    width: parent.width
                    title: L("Permissions")

                    HostPermissionRow {
                        objectName: "screenPermission"
                        width: parent.width
                        title: L("Screen Recording")
                        symbol: "rectangle.on.rectangle"
                        allowed: sheet.host.screenAllowed
                        settingsPage: sheet.host.permissionSettingsPage
                        missingNote: L("Screen sharing needs an X11 display that offers the MIT-SHM (XShm) extension; this one does not. Log in to an X11 (Xorg) session whose X server has MIT-SHM.")
                        onOpenSettings: sheet.host.openPermissionSettings(true)
                    }
                    Rectangle {
                        width: parent.width
                        implicitHeight: 1
                        color: VemoTheme.rim
                        opacity: 0.5
                    }
                    HostPermissionRow {
                        objectName: "inputPermission"
                        width: parent.width
                        title: L("Input Control")
                        symbol: "cursorarrow"
                        allowed: sheet.host.inputAllowed
                        settingsPage: sheet.host.permissionSettingsPage
                        missingNote: L("Input control needs an X11 display that offers the XTEST extension; this one does not. Log in to an X11 (Xorg) session whose X server has XTEST.")
                        onOpenSettings: sheet.host.openPermissionSettings(false)
                    }
                    VemoCaption {
                        width: parent.width
                        text: L("An X11 session asks no permission: Halvorine can record the screen when the display offers the MIT-SHM extension, and control input when it offers XTEST.")
                    }
                    HostUnderlinedButton {
                        objectName: "setupAgainButton"
                        text: L("Show Setup Again")
                        pixelSize: VemoTextStyle.caption
                        onClicked: {
                            sheet.view.requestSetupAfterSettings()
                            sheet.presentation.settings = false
                        }
                    }
                }

                HostSettingsSection {
                    objectName: "displaySection"
                    width: parent.width
                    visible: sheet.hasDisplays
                    title: L("Display to Share")

                    RowLayout {
                        width: parent.width
                        height: Math.max(30, implicitHeight)
                        spacing: 12

                        RowLayout {
                            spacing: 6
                            SymbolIcon {
                                name: "display"
                                size: VemoTextStyle.subheadline
                            }
                            Text {
                                text: L("Display")
                                color: VemoTheme.ink
                                font.pixelSize: VemoTextStyle.subheadline
                                font.weight: Font.Medium
                                textFormat: Text.PlainText
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        HostDisplayPicker {
                            objectName: "displayPicker"
                            Layout.preferredWidth: 170
                            host: sheet.host
                        }
                    }
                    VemoCaption {
                        objectName: "displayNote"
                        width: parent.width
                        visible: sheet.host.running
                        text: L("Pause connections to change the shared display.")
                    }
                }

                HostSettingsSection {
                    objectName: "connectionHelpSection"
                    width: parent.width
                    title: L("Connection Help")

                    VemoConnectionHelp {
                        width: parent.width
                    }
                }

                HostSettingsSection {
                    objectName: "aboutSection"
                    width: parent.width
                    title: L("About")

                    VemoVersionInfo {
                        width: parent.width
                    }

                }
            }
        }
    }
}
