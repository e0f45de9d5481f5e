import QtQuick
import QtTest
import Halvorine.Shared
import Halvorine.Host

// The wizard's buttons, the main window's and a settings row's ("Install…")
// are one family: each is a capsule, its ends as round as it is high.
Rectangle {
    id: root
    width: 420
    height: 200
    color: VemoTheme.canvas

    Component {
        id: mainWindowButton
        VemoButton { x: 20; y: 20; compact: true; prominent: true; text: "Start Connections" }
    }
    Component {
        id: quietMainWindowButton
        VemoButton { x: 20; y: 20; compact: true; text: "Done" }
    }
    Component {
        id: wizardButton
        SetupActionButton { x: 20; y: 20; prominent: true; text: "Continue" }
    }
    Component {
        id: quietWizardButton
        SetupActionButton { x: 20; y: 20; text: "Back" }
    }
    Component {
        id: rowButton
        HostSmallButton { x: 20; y: 20; text: "Install…" }
    }

    TestCase {
        name: "HostButtonFamily"
        when: windowShown

        function init() {
            testSettings.setValue("vemoAppearance", "light")
        }

        function test_everyActionButtonIsACapsule_data() {
            return [{ tag: "main window", component: mainWindowButton },
                    { tag: "main window, quiet", component: quietMainWindowButton },
                    { tag: "wizard", component: wizardButton },
                    { tag: "wizard, quiet", component: quietWizardButton },
                    { tag: "settings row", component: rowButton }]
        }

        // Three rows into the button, a capsule's outline starts
        // r - sqrt(r² - (r - 3)²) in from its side (r: half its height): 3.4
        // for "Install…", 7.4 for the wizard's; a rounded rectangle's of
        // radius 6 or 8 starts within 2 pixels. Antialiasing tints a pixel
        // or two before that.
        function test_everyActionButtonIsACapsule(data) {
            const button = createTemporaryObject(data.component, root)
            waitForRendering(root)
            const image = grabImage(root)
            const r = button.height / 2
            const y = Math.round(button.y) + 3
            const expected = r - Math.sqrt(r * r - (r - 3) * (r - 3))
            let first = -1
            for (let x = Math.round(button.x); x < button.x + button.width / 2; ++x) {
                const off = Math.abs(image.red(x, y) - root.color.r * 255)
                          + Math.abs(image.green(x, y) - root.color.g * 255)
                          + Math.abs(image.blue(x, y) - root.color.b * 255)
                if (off > 15) {
                    first = x - button.x
                    break
                }
            }
            verify(first >= 0, "the outline is drawn")
            verify(first >= expected * 0.6, "outline starts " + first + " in, a capsule's " + expected.toFixed(1))
        }
    }
}
