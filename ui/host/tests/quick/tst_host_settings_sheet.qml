import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 520
    height: 660

    FakeHostController { id: fake }

    HostPresentation {
        id: flags
        settings: true
    }
    HostViewState {
        id: mainView
        controller: fake
    }

    Component {
        id: sheetComponent
        HostSettingsSheet { anchors.fill: parent; host: fake; presentation: flags; view: mainView }
    }

    readonly property var twoDisplays: [{ displayID: 7, width: 1920, height: 1080 },
                                        { displayID: 9, width: 1920, height: 1080 }]
    readonly property var sectionNames: ["menuBarSection", "appearanceSection", "videoQualitySection",
        "keepAwakeSection", "microphoneSection", "permissionsSection", "displaySection",
        "connectionHelpSection", "aboutSection"]

    TestCase {
        name: "HostSettingsSheet"
        when: windowShown

        function init() {
            fake.apply({ running: false, busy: false, microphoneReady: false, screenAllowed: true,
                         inputAllowed: false, displays: root.twoDisplays, selectedDisplay: 7,
                         videoQuality: "balanced", powerPolicy: "whileConnected",
                         microphoneInstallIssue: null, error: null })
            flags.settings = true
            mainView.settingsClosed()
            fake.clearCalls()
        }

        function makeSheet() {
            const sheet = createTemporaryObject(sheetComponent, root)
            waitForRendering(sheet)
            return sheet
        }

        function test_sectionsInOrderWithOneDividerBetweenEach_data() {
            return [{ tag: "with displays", displays: root.twoDisplays, count: 9 },
                    { tag: "without displays", displays: [], count: 8 }]
        }

        function test_sectionsInOrderWithOneDividerBetweenEach(data) {
            fake.apply({ displays: data.displays })
            const sheet = makeSheet()
            const shown = root.sectionNames.map(name => findChild(sheet, name)).filter(s => s.visible)
            compare(shown.length, data.count)
            const titles = shown.map(s => findChild(s, "sectionTitle").text)
            const expected = ["System Tray", "Appearance", "Video Quality", "Keep Computer Awake", "Microphone",
                              "Permissions", "Display to Share", "Connection Help", "About"].map(t => L(t))
            compare(titles, data.count === 9 ? expected : expected.filter(t => t !== L("Display to Share")))
            // A divider before each shown section but the first; sections
            // stand in that order from top to bottom.
            for (let i = 0; i < shown.length; ++i) {
                compare(findChild(shown[i], "divider").visible, i > 0)
                if (i > 0)
                    verify(shown[i].y > shown[i - 1].y)
            }
        }

        function test_displayPickerIsClosedWhileConnectionsRun() {
            const sheet = makeSheet()
            const picker = findChild(sheet, "displayPicker")
            const note = findChild(sheet, "displayNote")
            verify(picker.enabled)
            verify(!note.visible)
            compare(picker.Accessible.name, L("Display to Share"))
            fake.apply({ running: true })
            verify(!picker.enabled)
            verify(note.visible)
            compare(note.text, L("Pause connections to change the shared display."))
        }

        function test_twoDisplaysOfOneSizeReadAlikeAndStayApart() {
            const sheet = makeSheet()
            const picker = findChild(sheet, "displayPicker")
            compare(picker.count, 2)
            compare(picker.textAt(0), "1920 × 1080")
            compare(picker.textAt(1), "1920 × 1080")
            compare(picker.currentIndex, 0)
            picker.activated(1)
            compare(fake.calls, ["setSelectedDisplay:9"])
            compare(picker.currentIndex, 1)
        }

        function test_busyClosesOnlyTheQualityPanel() {
            fake.apply({ busy: true })
            const sheet = makeSheet()
            verify(!findChild(sheet, "videoQualityPanel").enabled)
            for (const name of ["powerPanel", "menuBarSwitch", "displayPicker", "installButton", "doneButton",
                                "setupAgainButton"])
                verify(findChild(sheet, name).enabled, name)
        }

        function test_microphoneRowFollowsTheDevice() {
            const sheet = makeSheet()
            verify(findChild(sheet, "installButton").visible)
            verify(findChild(sheet, "installerNote").visible)
            verify(!findChild(sheet, "microphoneReady").visible)
            findChild(sheet, "installButton").clicked()
            compare(fake.calls, ["installMicrophone"])
            fake.apply({ microphoneReady: true })
            verify(!findChild(sheet, "installButton").visible)
            verify(!findChild(sheet, "installerNote").visible)
            verify(findChild(sheet, "microphoneReady").visible)
        }

        // The sheet covers the main window's error line: why "Install…" came
        // to nothing is told right under it, where the user is looking.
        function test_anInstallIssueShowsUnderTheInstallButton() {
            const sheet = makeSheet()
            const issue = findChild(sheet, "microphoneIssue")
            verify(issue)
            verify(!issue.visible)
            const text = L("This installation of Halvorine does not include the microphone package.")
            fake.apply({ microphoneInstallIssue: text })
            waitForRendering(sheet)
            verify(issue.visible)
            compare(findChild(issue, "issueText").text, text)
            const button = findChild(sheet, "installButton")
            const buttonBottom = button.mapToItem(sheet, 0, button.height).y
            const issueTop = issue.mapToItem(sheet, 0, 0).y
            verify(issueTop >= buttonBottom && issueTop - buttonBottom <= 16,
                   "right under the button: " + buttonBottom + " / " + issueTop)
            // Inside the sheet, across the section's width, with its lines whole.
            const right = issue.mapToItem(sheet, issue.width, issue.height)
            verify(right.x <= sheet.width - 28, "right edge " + right.x)
            verify(findChild(issue, "issueText").lineCount >= 1)
            verify(issue.height >= findChild(issue, "issueText").contentHeight)
            fake.apply({ microphoneInstallIssue: null })
            verify(!issue.visible)
        }

        function test_permissionRowsShowTheirStateAndAlwaysOfferSettings() {
            fake.apply({ permissionSettingsPage: true })
            const sheet = makeSheet()
            const screen = findChild(sheet, "screenPermission")
            const input = findChild(sheet, "inputPermission")
            compare(findChild(screen, "state").text, L("Allowed"))
            compare(findChild(screen, "state").symbol, "checkmark.circle")
            compare(findChild(input, "state").text, L("Permission Needed"), "the wizard's words")
            compare(findChild(input, "state").symbol, "exclamationmark.circle")
            verify(!findChild(input, "missingNote").visible)
            findChild(screen, "settingsButton").clicked()
            findChild(input, "settingsButton").clicked()
            compare(fake.calls, ["openPermissionSettings:screen", "openPermissionSettings:input"])
        }

        // X11 has no settings page: no button that would do nothing, and a
        // missing permission names the extension the display lacks.
        function test_withoutASettingsPageAMissingPermissionSaysWhatIsMissing_data() {
            return [{ tag: "input missing", screen: true, input: false, note: "inputPermission",
                      text: "Input control needs an X11 display that offers the XTEST extension; this one does not. Log in to an X11 (Xorg) session whose X server has XTEST." },
                    { tag: "screen missing", screen: false, input: true, note: "screenPermission",
                      text: "Screen sharing needs an X11 display that offers the MIT-SHM (XShm) extension; this one does not. Log in to an X11 (Xorg) session whose X server has MIT-SHM." }]
        }

        function test_withoutASettingsPageAMissingPermissionSaysWhatIsMissing(data) {
            fake.apply({ permissionSettingsPage: false, screenAllowed: data.screen, inputAllowed: data.input })
            const sheet = makeSheet()
            for (const name of ["screenPermission", "inputPermission"]) {
                const row = findChild(sheet, name)
                verify(!findChild(row, "settingsButton").visible, name)
                const note = findChild(row, "missingNote")
                compare(note.visible, name === data.note, name)
                if (name === data.note) {
                    compare(findChild(row, "state").text, L("Not Available"), "the wizard's words")
                    compare(note.text, L(data.text))
                    verify(note.height > 0)
                    verify(note.mapToItem(row, 0, 0).y >= findChild(row, "state").mapToItem(row, 0, 0).y
                           + findChild(row, "state").height, "the note stands below the row")
                }
            }
        }

        function test_doneAndShowSetupAgainCloseTheSheet() {
            const sheet = makeSheet()
            findChild(sheet, "doneButton").clicked()
            verify(!flags.settings)
            verify(!mainView.setupAfterSettings)
            flags.settings = true
            findChild(sheet, "setupAgainButton").clicked()
            verify(!flags.settings)
            verify(mainView.setupAfterSettings)
        }

        function test_choicesGoToTheControllerAndTheStoredSettings() {
            const sheet = makeSheet()
            findChild(sheet, "videoQualityPanel").picked("sharp")
            findChild(sheet, "powerPanel").picked("off")
            compare(fake.calls, ["setVideoQuality:sharp", "setPowerPolicy:off"])
            const menuBar = findChild(sheet, "menuBarSwitch")
            verify(menuBar.checked)
            mouseClick(menuBar)
            compare(testSettings.value("showMenuBarExtra"), false)
            verify(!menuBar.checked)
        }

        // Without tray icons there is no icon to show and closing quits: the
        // switch is off and closed, and the note says what closing does.
        function test_theMenuBarSwitchTellsTheTruthWithoutATray_data() {
            return [
                { tag: "a tray", tray: true, enabled: true, checked: true,
                  note: "Closing the window keeps Halvorine running. Use the tray icon to reopen it or quit." },
                { tag: "no tray", tray: false, enabled: false, checked: false,
                  note: "This desktop shows no tray icons, so closing the window quits Halvorine." },
            ]
        }

        function test_theMenuBarSwitchTellsTheTruthWithoutATray(data) {
            testSettings.remove("showMenuBarExtra")
            flags.trayAvailable = data.tray
            const sheet = makeSheet()
            const menuBar = findChild(sheet, "menuBarSwitch")
            compare(menuBar.enabled, data.enabled)
            compare(menuBar.checked, data.checked)
            compare(findChild(sheet, "menuBarNote").text, L(data.note))
            flags.trayAvailable = true
        }
    }
}
