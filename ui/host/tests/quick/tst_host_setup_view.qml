import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing
import Halvorine.Shared

Item {
    id: root
    width: 520
    height: 490

    Component {
        id: fakeComponent
        FakeHostController {}
    }
    Component {
        id: progressComponent
        HostSetupProgress {
            settings: testSettings
        }
    }
    Component {
        id: wizardComponent
        HostSetupView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: test
        name: "HostSetupView"
        when: windowShown

        property var fake
        property var setup
        property var wizard

        function init() {
            for (const key of ["hostSetupCompleted", "hostSetupStep", "hostSetupScreenRequested",
                               "hostSetupInputRequested", "vemoAppearance"])
                testSettings.remove(key)
            Accessibility.reduceMotion = false
        }

        // The wizard goes before the fake it reads.
        function cleanup() {
            if (wizard)
                wizard.destroy()
            wizard = null
        }

        // A wizard on `step` over a fake in `state` (both permissions
        // granted unless the state says otherwise).
        function show(step, state, reviewing) {
            cleanup()
            testSettings.setValue("hostSetupStep", step)
            fake = createTemporaryObject(fakeComponent, root)
            fake.apply(Object.assign({ screenAllowed: true, inputAllowed: true, devices: [] }, state || {}))
            setup = createTemporaryObject(progressComponent, root)
            wizard = createTemporaryObject(wizardComponent, root, {
                host: fake, setup: setup, reviewing: reviewing === true })
            verify(wizard)
            return wizard
        }

        function child(name) {
            const found = findChild(wizard, name)
            verify(found, name)
            return found
        }

        function test_stepIndicatorNamesTheStep() {
            show(HostSetupProgress.Preferences)
            compare(child("steps").Accessible.name, L("Step %ld of 4: %@", [3, L("Preferences")]))
            setup.step = HostSetupProgress.Input
            compare(child("steps").Accessible.name, L("Step %ld of 4: %@", [2, L("Input")]))
        }

        // Every bar reads at 3:1 or better on the canvas, the steps to come
        // too, and the current one is the strongest, those done the next.
        function test_stepBarsStandOutFromTheCanvas_data() {
            return [{ tag: "light", appearance: "light" }, { tag: "dark", appearance: "dark" }]
        }

        function test_stepBarsStandOutFromTheCanvas(data) {
            testSettings.setValue("vemoAppearance", data.appearance)
            show(HostSetupProgress.Preferences)
            const steps = child("steps")
            waitForRendering(wizard)
            const image = grabImage(wizard)
            const at = steps.mapToItem(wizard, 0, 0)
            const canvas = [VemoTheme.canvas.r * 255, VemoTheme.canvas.g * 255, VemoTheme.canvas.b * 255]
            const contrasts = []
            for (let bar = 0; bar < 4; ++bar) {
                let best = 1
                for (let x = Math.round(at.x) + bar * 21 + 2; x < at.x + bar * 21 + 14; ++x)
                    for (let y = Math.floor(at.y) - 2; y < at.y + steps.height + 2; ++y)
                        best = Math.max(best, testContrast.ratio(image.red(x, y), image.green(x, y),
                                                                 image.blue(x, y), canvas[0], canvas[1], canvas[2]))
                contrasts.push(best)
            }
            // Steps 1 and 2 done, 3 current, 4 to come.
            verify(contrasts[3] >= 3, "a step to come at " + contrasts[3].toFixed(2) + ":1")
            verify(contrasts[0] > contrasts[3] + 0.5 && contrasts[1] > contrasts[3] + 0.5, contrasts.join(" "))
            verify(contrasts[2] > contrasts[0] + 0.5, contrasts.join(" "))
        }

        function test_footerWaitsWhileBusyOnEveryStep() {
            for (const step of [0, 1, 2, 3]) {
                show(step, { busy: true, running: true })
                compare(child("primary").text, L("Checking…"), "step " + step)
                verify(!child("primary").enabled)
                compare(child("back").visible, step !== 0)
                verify(!child("back").enabled)
            }
        }

        function test_returnPressesThePrimaryButton() {
            show(HostSetupProgress.Screen, { screenAllowed: false, permissionSettingsPage: true })
            compare(child("primary").text, L("Set Up Permissions"))
            keyClick(Qt.Key_Return)
            compare(fake.count("requestScreenPermission"), 1)
            compare(child("primary").text, L("Open System Settings"))
            fake.apply({ busy: true })
            keyClick(Qt.Key_Return)
            compare(fake.count("openPermissionSettings:screen"), 0)
        }

        // X11: no settings page to open. Asking again checks again, and the
        // step names the extension the display lacks.
        function test_withoutASettingsPageTheStepSaysWhatIsMissing_data() {
            return [{ tag: "screen", step: HostSetupProgress.Screen, state: { screenAllowed: false },
                      note: "screenNote",
                      text: "Screen sharing needs an X11 display that offers the MIT-SHM (XShm) extension; this one does not. Log in to an X11 (Xorg) session whose X server has MIT-SHM." },
                    { tag: "input", step: HostSetupProgress.Input, state: { inputAllowed: false },
                      note: "inputNote",
                      text: "Input control needs an X11 display that offers the XTEST extension; this one does not. Log in to an X11 (Xorg) session whose X server has XTEST." }]
        }

        function test_withoutASettingsPageTheStepSaysWhatIsMissing(data) {
            show(data.step, data.state)
            verify(!child(data.note).visible)
            keyClick(Qt.Key_Return)
            compare(child("primary").text, L("Try Again"))
            verify(child(data.note).visible)
            compare(child(data.note).text, L(data.text))
            compare(child("cardState").text, L("Not Available"), "the settings sheet's words")
            keyClick(Qt.Key_Return)
            compare(fake.count("openPermissionSettings:screen") + fake.count("openPermissionSettings:input"), 0)
            compare(child("primary").text, L("Try Again"))
        }

        function test_closeOnlyWhileReviewing() {
            show(HostSetupProgress.Input)
            verify(!child("close").visible)
            show(HostSetupProgress.Input, {}, true)
            verify(child("close").visible)
            compare(child("close").Accessible.name, L("Close setup"))
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", root)
            spy.target = wizard
            spy.signalName = "close"
            mouseClick(child("close"))
            compare(spy.count, 1)
            compare(setup.step, HostSetupProgress.Input)
        }

        function test_guideOpensTheManualUntilItIsDone() {
            show(HostSetupProgress.Input)
            const manual = findChild(wizard, "manual")
            verify(!manual.visible)
            compare(child("guide").Accessible.name, L("Guide"))
            mouseClick(child("guide"))
            verify(manual.visible)
            compare(manual.width, 580)
            compare(manual.height, 680)
            manual.done()
            verify(!wizard.showingManual)
            verify(!manual.visible)
        }

        function test_errorLineShowsTheTextAsItIs() {
            show(HostSetupProgress.Preferences)
            verify(!child("error").visible)
            fake.apply({ error: "<b>x</b> & <img src=q>" })
            verify(child("error").visible)
            const shown = child("errorText")
            compare(shown.text, "<b>x</b> & <img src=q>")
            compare(shown.textFormat, Text.PlainText)
            // A step change clears it, also one set elsewhere.
            setup.step = HostSetupProgress.Input
            verify(!fake.hasError)
            verify(!child("error").visible)
        }

        function test_screenNoteFollowsTheRequestAndThePermission() {
            show(HostSetupProgress.Screen, { screenAllowed: false })
            const note = () => findChild(wizard, "screenNote")
            verify(!note().visible)
            mouseClick(child("primary"))
            verify(note().visible)
            fake.apply({ screenAllowed: true })
            verify(!note().visible)
            // Asked in an earlier run: shown from the first visit.
            testSettings.setValue("hostSetupInputRequested", true)
            show(HostSetupProgress.Input, { inputAllowed: false })
            verify(findChild(wizard, "inputNote").visible)
        }

        function test_preferencesHintsAndDisplayPicker() {
            show(HostSetupProgress.Preferences, {
                displays: [{ displayID: 7, width: 1920, height: 1080 }], powerPolicy: "off" })
            verify(!child("displays").visible)
            // The same caption as the settings sheet's appearance panel.
            compare(child("appearanceHint").text,
                    L("Switches to Light at 7 a.m. and Dark at 7 p.m., using this device’s local time."))
            testSettings.setValue("vemoAppearance", "dark")
            compare(child("appearanceHint").text,
                    L("Keep the selected appearance. Choose Automatic to follow the time of day."))
            compare(child("keepAwakeHint").text, L("Use this computer’s sleep settings."))
            fake.apply({ powerPolicy: "whileAvailable" })
            compare(child("keepAwakeHint").text, L("Prevent automatic sleep while ready to connect."))
            fake.apply({ powerPolicy: "whileConnected" })
            compare(child("keepAwakeHint").text, L("Prevent automatic sleep while an iPhone is connected."))

            fake.apply({ displays: [{ displayID: 7, width: 1920, height: 1080 },
                                    { displayID: 9, width: 2560, height: 1440 }], selectedDisplay: 9 })
            verify(child("displays").visible)
            const box = child("displayBox")
            compare(box.currentText, "2560 × 1440")
            verify(box.enabled)
            fake.apply({ running: true })
            verify(!box.enabled)
        }

        function test_keepAwakePickCallsTheController() {
            show(HostSetupProgress.Preferences, { powerPolicy: "off" })
            const picker = child("keepAwake")
            picker.choose("whileAvailable")
            compare(fake.count("setPowerPolicy:whileAvailable"), 1)
        }

        function test_connectionPageSections() {
            show(HostSetupProgress.Connection, { running: true, devices: [{ name: "A" }] })
            const visibleOnes = () => ["loading", "qrCode", "paired", "pairAnother", "openNewCode", "pairingMessage"]
                .filter(name => child(name).visible)
            // Waiting for the host.
            compare(visibleOnes(), ["loading"])
            fake.completeStart()
            compare(visibleOnes(), ["paired", "pairAnother"])
            compare(child("primary").text, L("Get Started"))
            fake.apply({ devices: [], pairingMessage: "" })
            compare(visibleOnes(), ["openNewCode"])
            fake.apply({ pairingMessage: "Preparing QR code…" })
            compare(visibleOnes(), ["openNewCode", "pairingMessage"])
            fake.apply({ invite: { expiresIn: 90 }, devices: [{ name: "A" }] })
            compare(visibleOnes(), ["qrCode"])
            verify(child("countdown").text.length > 0)
            fake.apply({ busy: true })
            compare(visibleOnes(), ["loading"])
            fake.apply({ busy: false, running: false, invite: null })
            compare(visibleOnes(), [])
            compare(child("primary").text, L("Try Again"))
        }

        function test_copyLinkUntilTheInvitationChanges() {
            show(HostSetupProgress.Connection, { running: true, invite: { expiresIn: 90 } })
            fake.completeStart()
            const copy = child("copyLink")
            compare(copy.text, L("Copy Link"))
            compare(copy.Accessible.name, L("Copy pairing link"))
            mouseClick(copy)
            compare(copy.text, L("Copied"))
            fake.apply({ invite: { expiresIn: 80 } })
            compare(copy.text, L("Copy Link"))
        }

        function test_pageButtonsOpenPairing() {
            show(HostSetupProgress.Connection, { running: true, devices: [{ name: "A" }] })
            fake.completeStart()
            mouseClick(child("pairAnother"))
            compare(fake.count("openPairing"), 1)
        }

        function test_pagesFadeUnlessMotionIsReduced() {
            show(HostSetupProgress.Input)
            setup.step = HostSetupProgress.Preferences
            verify(child("content").opacity < 1)
            tryCompare(child("content"), "opacity", 1)
            Accessibility.reduceMotion = true
            setup.step = HostSetupProgress.Input
            compare(child("content").opacity, 1)
        }
    }
}
