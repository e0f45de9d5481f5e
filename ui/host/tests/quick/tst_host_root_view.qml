import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing
import Halvorine.Shared

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: fakeComponent
        FakeHostController {}
    }
    Component {
        id: rootComponent
        HostRootView {
            anchors.fill: parent
        }
    }
    // The application's presentation flags, as the tray menu writes them.
    HostPresentation {
        id: flags
    }

    TestCase {
        name: "HostRootView"
        when: windowShown

        property var views: []

        // The views go before the fakes they read.
        function cleanup() {
            for (const view of views)
                view.destroy()
            views = []
            // A view that goes leaves its last word on the flags.
            flags.setupShowing = false
            flags.dismissSheets()
        }

        function clearSettings() {
            for (const key of ["hostSetupCompleted", "hostSetupStep", "hostSetupScreenRequested",
                               "hostSetupInputRequested", "hostEnabled"])
                testSettings.remove(key)
        }

        function make(state) {
            const fake = createTemporaryObject(fakeComponent, root)
            fake.apply(Object.assign({ screenAllowed: true, inputAllowed: true }, state))
            const view = createTemporaryObject(rootComponent, root, {
                host: fake, presentation: flags })
            verify(view)
            views.push(view)
            return { fake: fake, view: view }
        }

        function face(view) {
            const wizard = findChild(view, "wizardFace")
            const host = findChild(view, "hostFace")
            verify(wizard.active !== host.active)
            return wizard.active ? "wizard" : "host"
        }

        function test_faceByRegistrationUseAndStoredCompletion() {
            const registrations = { absent: null, none: [], some: [{ name: "A" }] }
            const absent = undefined
            for (const registration of ["absent", "none", "some"]) {
                for (const enabled of [absent, false, true]) {
                    for (const stored of [absent, false, true]) {
                        clearSettings()
                        if (enabled !== absent)
                            testSettings.setValue("hostEnabled", enabled)
                        if (stored !== absent)
                            testSettings.setValue("hostSetupCompleted", stored)
                        const made = make({ devices: registrations[registration] })
                        const done = stored !== absent ? stored : (registration === "some" || enabled === true)
                        const label = registration + " hostEnabled=" + enabled + " stored=" + stored
                        compare(face(made.view), done ? "host" : "wizard", label)
                        compare(testSettings.value("hostSetupCompleted"), done, label)
                        cleanup()
                    }
                }
            }
        }

        function test_wizardStaysItsSizeCentred() {
            clearSettings()
            const made = make({ devices: [] })
            const wizard = findChild(made.view, "wizardFace").item
            compare(wizard.width, 520)
            compare(wizard.height, 490)
            const corner = wizard.mapToItem(made.view, 0, 0)
            compare(corner.x, (900 - 520) / 2)
            compare(corner.y, (700 - 490) / 2)
            // The canvas fills the rest of the window.
            const image = grabImage(made.view)
            compare(String(image.pixel(5, 5)), String(VemoTheme.canvas))
        }

        function test_finishingReplacesTheWizard() {
            clearSettings()
            testSettings.setValue("hostSetupCompleted", false)
            const again = make({ devices: [{ name: "A" }], running: true })
            const wizard = findChild(again.view, "wizardFace").item
            wizard.setup.step = HostSetupProgress.Connection
            again.fake.completeStart()
            wizard.flow.proceed()
            compare(face(again.view), "host")
            compare(testSettings.value("hostSetupCompleted"), true)
        }

        function test_oneApprovalAlertAtATime() {
            clearSettings()
            const first = make({ devices: [], approval: { name: "Mina’s iPhone" } })
            const wizardAlert = findChild(findChild(first.view, "wizardFace").item, "wizardApproval")
            verify(wizardAlert.shown)
            verify(!findChild(first.view, "rootApproval").shown)
            cleanup()

            testSettings.setValue("hostSetupCompleted", true)
            const made = make({ devices: [{ name: "A" }], approval: { name: "Mina’s iPhone" } })
            verify(findChild(made.view, "rootApproval").shown)
            // "Show Setup Again" opens the wizard as a sheet at its first step.
            made.view.setup.step = HostSetupProgress.Connection
            findChild(made.view, "hostFace").item.setupRequested()
            verify(made.view.showingSetup)
            compare(made.view.setup.step, HostSetupProgress.Screen)
            const sheet = findChild(made.view, "setupSheet")
            tryVerify(() => sheet.item !== null)
            verify(findChild(sheet.item, "wizardApproval").shown)
            verify(!findChild(made.view, "rootApproval").shown)
            compare(sheet.width, 520)
            compare(sheet.height, 490)
            // Closing the sheet hands the question back to the root.
            sheet.item.close()
            verify(!made.view.showingSetup)
            verify(findChild(made.view, "rootApproval").shown)
        }

        // The tray's Guide and Settings while the wizard fills the window
        // and while it is up again as a sheet.
        function test_theTrayDuringTheWizardOpensItsManualAndNoSettings() {
            clearSettings()
            testSettings.setValue("hostSetupCompleted", false)
            const made = make({ devices: [{ name: "A" }], running: true })
            const wizard = findChild(made.view, "wizardFace").item
            flags.requestSettings()
            flags.requestGuide()
            verify(wizard.showingManual)
            verify(!flags.settings)
            verify(!flags.guide)
            wizard.showingManual = false

            // "Get Started": the main view comes up with no sheet.
            wizard.setup.step = HostSetupProgress.Connection
            made.fake.completeStart()
            flags.requestSettings()
            wizard.flow.proceed()
            compare(face(made.view), "host")
            const main = findChild(made.view, "hostFace").item
            verify(!findChild(main, "settingsSheet").visible)
            verify(!findChild(main, "manualSheet").visible)

            // The wizard again as a sheet: the guide goes to its manual.
            main.setupRequested()
            const sheet = findChild(made.view, "setupSheet")
            tryVerify(() => sheet.item !== null)
            flags.requestGuide()
            verify(sheet.item.showingManual)
            verify(!findChild(main, "manualSheet").visible)
            sheet.item.close()
            // Once it has gone the tray's sheets work again.
            flags.requestSettings()
            verify(findChild(main, "settingsSheet").visible)
            flags.dismissSheets()
        }
    }
}
