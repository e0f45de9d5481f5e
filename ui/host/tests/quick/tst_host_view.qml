import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 900
    height: 700

    FakeHostController { id: fake }

    // The application's presentation flags, as the tray menu also writes them.
    HostPresentation {
        id: flags
    }

    Component {
        id: viewComponent
        HostView {
            anchors.fill: parent
            host: fake
            presentation: flags
            property int setups: 0
            onSetupRequested: setups += 1
        }
    }

    // The application's main window at its default size.
    Component {
        id: windowComponent
        HostWindow {
            presentation: flags
            shell: null
            visible: true
        }
    }

    TestCase {
        name: "HostView"
        when: windowShown

        function init() {
            fake.apply({ error: null, running: false, busy: false, invite: null, devices: [],
                         displays: [{ displayID: 1, width: 1920, height: 1080 }] })
            flags.settings = false
            flags.guide = false
            fake.clearCalls()
        }

        function makeView() {
            const view = createTemporaryObject(viewComponent, root)
            waitForRendering(view)
            return view
        }

        function test_errorRowsShowForAnyErrorTextEvenAnEmptyOne_data() {
            return [
                { tag: "none", error: null, shown: false },
                { tag: "empty", error: "", shown: true },
                { tag: "a sentence", error: "<b>Could not</b> & <img src=q>", shown: true },
            ]
        }

        function test_errorRowsShowForAnyErrorTextEvenAnEmptyOne(data) {
            fake.apply({ error: data.error })
            const view = makeView()
            const label = findChild(view, "errorLabel")
            const button = findChild(view, "errorSettingsButton")
            compare(label.visible, data.shown)
            compare(button.visible, data.shown)
            if (!data.shown)
                return
            verify(label.y < button.y)
            const text = findChild(view, "errorText")
            compare(text.text, data.error)
            compare(text.textFormat, Text.PlainText)
            mouseClick(button)
            verify(flags.settings)
        }

        // Opened at its default size with an error of two lines, the window
        // shows the error rows' link whole, without scrolling.
        function test_theDefaultHeightShowsTheErrorRowsWhole() {
            testSettings.setValue("hostSetupCompleted", true)
            fake.apply({ devices: [{ name: "Studio iPhone" }],
                         error: L("Could not open the X display to share the screen. Check that Halvorine runs in an X11 session, then reopen the app.") })
            const window = createTemporaryObject(windowComponent, root, { host: fake })
            waitForRendering(window.contentItem)
            const link = findChild(window.contentItem, "errorSettingsButton")
            tryVerify(() => link.visible && link.height > 0)
            const bottom = link.mapToItem(window.contentItem, 0, link.height).y
            verify(bottom + 12 <= window.height, "the link ends at " + bottom + " in a window " + window.height + " high")
            testSettings.remove("hostSetupCompleted")
        }

        function test_everyAppearanceAsksTheControllerToResume() {
            const view = makeView()
            compare(fake.count("resumeIfEnabled"), 1)
            // Redraws are no appearance.
            fake.apply({ running: true })
            compare(fake.count("resumeIfEnabled"), 1)
            view.visible = false
            view.visible = true
            compare(fake.count("resumeIfEnabled"), 2)
        }

        function test_copiedResetsWhenTheInvitationChanges() {
            fake.apply({ running: true, invite: { sessionID: "11111111-1111-1111-1111-111111111111" } })
            const view = makeView()
            const copy = findChild(view, "copyButton")
            mouseClick(copy)
            verify(view.viewState.copied)
            // Redraws with the same invitation keep it.
            fake.apply({ busy: true })
            fake.apply({ busy: false, pairingMessage: "Scan this QR code on your iPhone." })
            verify(view.viewState.copied)
            compare(copy.text, L("Copied"))
            // A new invitation replaces it.
            fake.apply({ invite: { sessionID: "22222222-2222-2222-2222-222222222222" } })
            verify(!view.viewState.copied)
            compare(copy.text, L("Copy Link"))
            // Closing it resets too.
            mouseClick(copy)
            verify(view.viewState.copied)
            fake.apply({ invite: null })
            verify(!view.viewState.copied)
        }

        // Scrolls the settings sheet until `item` is in sight.
        function reveal(sheetContent, item) {
            const scroller = findChild(sheetContent, "scroller")
            const at = item.mapToItem(scroller.contentItem, 0, 0)
            scroller.contentY = Math.min(at.y, scroller.contentHeight - scroller.height)
            waitForRendering(sheetContent)
        }

        function test_layout_data() {
            return [{ tag: "narrowest", width: 760, column: 700 }, { tag: "wide", width: 1200, column: 880 }]
        }

        function test_layout(data) {
            root.width = data.width
            root.height = 580
            const view = makeView()
            const column = findChild(view, "column")
            compare(column.width, data.column)
            compare(column.x, (data.width - data.column) / 2)
            // The smallest window: the cards at their smallest, 440, and the
            // room above and below them.
            verify(findChild(view, "mainRow").height >= 440)
            compare(findChild(view, "pairingCard").width, 296)
            compare(findChild(view, "pairingCard").height, findChild(view, "mainRow").height)
            root.width = 900
            root.height = 700
        }

        // The cards take the window's height down to the bottom padding,
        // with the error rows under them or without, and never shrink below
        // 440 (the page scrolls then).
        function test_theCardsUseTheHeightTheyAreGiven_data() {
            return [{ tag: "default window", width: 820, height: 670, error: null },
                    { tag: "default window with an error", width: 820, height: 670, error: "Could not start." },
                    { tag: "large window", width: 1400, height: 900, error: null },
                    { tag: "low window with an error", width: 820, height: 560, error: "Could not start." }]
        }

        function test_theCardsUseTheHeightTheyAreGiven(data) {
            root.width = data.width
            root.height = data.height
            fake.apply({ error: data.error, devices: [{ name: "A" }, { name: "B" }] })
            const view = makeView()
            const scroller = findChild(view, "scroller")
            const pairing = findChild(view, "pairingCard")
            const devices = findChild(view, "devicesCard")
            const bottom = item => item.mapToItem(view, 0, item.height).y
            tryVerify(() => pairing.height > 0)
            verify(pairing.height >= 440, "pairing card " + pairing.height)
            fuzzyCompare(bottom(devices), bottom(pairing), 0.5)
            const last = data.error ? findChild(view, "errorSettingsButton") : pairing
            if (scroller.contentHeight > scroller.height + 0.5) {
                compare(pairing.height, 440)
            } else {
                fuzzyCompare(bottom(last), view.height - 30, 0.5)
            }
            // The list gets the devices card's room.
            const list = findChild(devices, "deviceList")
            verify(list.mapToItem(view, 0, list.height).y <= bottom(devices) - 22 + 0.5)
            verify(list.height >= bottom(devices) - list.mapToItem(view, 0, 0).y - 22 - 0.5)
            root.width = 900
            root.height = 700
        }

        // With four phones and a status of two lines the cards on the left
        // end where the pairing card does, in either language's font.
        function test_theColumnsEndLevel() {
            fake.apply({ running: true, status: L("Connected: %ld · Control: %ld · View only: %ld", [1, 1, 0]),
                         devices: [{ name: "A" }, { name: "B" }, { name: "C" }, { name: "D" }] })
            const view = makeView()
            const left = findChild(view, "leftColumn")
            const pairing = findChild(view, "pairingCard")
            const devices = findChild(view, "devicesCard")
            const bottom = item => item.mapToItem(view, 0, item.height).y
            tryVerify(() => left.height > 0)
            verify(bottom(devices) <= bottom(pairing) + 0.5,
                   "the devices card ends at " + bottom(devices) + ", the pairing card at " + bottom(pairing))
            fuzzyCompare(left.mapToItem(view, 0, 0).y, pairing.mapToItem(view, 0, 0).y, 0.5)
        }

        function test_settingsSheetFollowsItsFlagBothWays() {
            const view = makeView()
            const sheet = findChild(view, "settingsSheet")
            verify(!sheet.visible)
            mouseClick(findChild(view, "settingsButton"))
            verify(flags.settings)
            tryVerify(() => sheet.visible && sheet.item !== null)
            compare(sheet.width, 520)
            compare(sheet.height, 660)

            // Done.
            mouseClick(findChild(sheet.item, "doneButton"))
            verify(!flags.settings)
            verify(!sheet.visible)

            // Escape or the window's close button.
            flags.settings = true
            verify(sheet.visible)
            sheet.dismissed()
            verify(!flags.settings)
            verify(!sheet.visible)

            // The tray menu's Guide takes the settings down and the manual up.
            flags.settings = true
            flags.settings = false
            flags.guide = true
            verify(!sheet.visible)
            verify(findChild(view, "manualSheet").visible)
            compare(view.setups, 0)
        }

        function test_showSetupAgainClosesTheSettingsThenOpensTheSetupOnce() {
            const view = makeView()
            const sheet = findChild(view, "settingsSheet")
            flags.settings = true
            tryVerify(() => sheet.item !== null)
            const again = findChild(sheet.item, "setupAgainButton")
            reveal(sheet.item, again)
            // The setup is asked for only once the sheet has gone.
            let sheetUpAtSetup = null
            view.setupRequested.connect(() => { sheetUpAtSetup = sheet.visible })
            mouseClick(again)
            verify(!flags.settings)
            tryCompare(view, "setups", 1)
            compare(sheetUpAtSetup, false)
            verify(!sheet.visible)
            verify(!view.viewState.setupAfterSettings)
            // Opening and closing again asks for nothing more.
            flags.settings = true
            flags.settings = false
            compare(view.setups, 1)
        }

        function test_guideButtonOpensTheManualAndItsDoneClosesIt() {
            const view = makeView()
            const manual = findChild(view, "manualSheet")
            const guide = findChild(view, "guideButton")
            compare(guide.Accessible.name, L("Guide"))
            mouseClick(guide)
            verify(flags.guide)
            verify(manual.visible)
            manual.done()
            verify(!flags.guide)
            verify(!manual.visible)
        }

        function test_renameAndUnpairSheetsFollowTheirState() {
            fake.apply({ devices: [{ name: "Mina’s iPhone" }] })
            const view = makeView()
            const rename = findChild(view, "renameSheet")
            const unpair = findChild(view, "unpairAlert")
            view.viewState.beginRename(fake.deviceID(1), "Mina’s iPhone")
            tryVerify(() => rename.visible && rename.item !== null)
            compare(rename.width, 340)
            compare(findChild(rename.item, "nameField").text, "Mina’s iPhone")
            rename.dismissed()
            verify(!view.viewState.renaming)
            verify(!rename.visible)

            view.viewState.beginUnpair(fake.deviceID(1))
            tryVerify(() => unpair.visible && unpair.item !== null)
            unpair.dismissed()
            verify(!view.viewState.revoking)
            verify(!unpair.visible)
            compare(fake.calls.filter(c => c.startsWith("rename") || c.startsWith("revoke")), [])
        }
    }
}
