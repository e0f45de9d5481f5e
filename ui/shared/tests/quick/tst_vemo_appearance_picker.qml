import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: pickerComponent
        VemoAppearancePicker {
            x: 10
            y: 10
        }
    }

    Component {
        id: settingsComponent
        VemoAppearanceSettings {
            x: 10
            y: 10
            width: 300
        }
    }

    SignalSpy {
        id: stored
        target: testSettings
        signalName: "valueChanged"
    }

    TestCase {
        name: "VemoAppearancePicker"
        when: windowShown

        function init() {
            VemoTheme.dark = false
            testSettings.remove("vemoAppearance")
            stored.clear()
        }

        function choicesOf(item, found) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.chosen !== undefined)
                    found.push(child)
                choicesOf(child, found)
            }
            return found
        }

        function chosenValues(picker) {
            return choicesOf(picker, []).filter(c => c.chosen).map(c => c.modelData.value)
        }

        function test_writesTheStoredSettingAlsoWhenChosenAgain_data() {
            return [
                { tag: "labelled", iconOnly: false, compact: false },
                { tag: "symbols", iconOnly: true, compact: false },
                { tag: "symbols, compact", iconOnly: true, compact: true },
            ]
        }

        function test_writesTheStoredSettingAlsoWhenChosenAgain(data) {
            const picker = createTemporaryObject(pickerComponent, root,
                                                 { iconOnly: data.iconOnly, compact: data.compact })
            compare(chosenValues(picker), ["automatic"], "nothing stored reads as automatic")
            const choices = choicesOf(picker, [])
            mouseClick(choices[2])
            compare(testSettings.value("vemoAppearance"), "dark")
            compare(chosenValues(picker), ["dark"])
            mouseClick(choices[2])
            compare(stored.count, 2, "the chosen value is written again")

            testSettings.setValue("vemoAppearance", "light")
            compare(chosenValues(picker), ["light"], "a choice made elsewhere shows at once")
        }

        function test_unknownStoredTextShowsNoChoiceUntilOneIsPicked() {
            testSettings.setValue("vemoAppearance", "Dark")
            const panel = createTemporaryObject(settingsComponent, root)
            compare(chosenValues(panel), [])
            const caption = findChild(panel, "caption")
            compare(caption.text, L("Keep the selected appearance. Choose Automatic to follow the time of day."))
            mouseClick(choicesOf(panel, [])[0])
            compare(testSettings.value("vemoAppearance"), "automatic")
            compare(caption.text,
                    L("Switches to Light at 7 a.m. and Dark at 7 p.m., using this device’s local time."))
        }

        function test_symbolHitAreaIsTallerThanItsCapsule() {
            testSettings.setValue("vemoAppearance", "light")
            const picker = createTemporaryObject(pickerComponent, root, { iconOnly: true })
            compare(picker.implicitWidth, 132)
            compare(picker.implicitHeight, 44)
            waitForRendering(picker)
            const image = grabImage(picker)
            // Left of the glyph, inside the 30-point circle of the chosen
            // choice: the selection surface; the same spot of another choice
            // shows the picker's capsule.
            compare(image.red(44 + 11, 22), 235)
            verify(image.red(11, 22) > 238 && image.red(11, 22) < 250)
            // 2 points from the top lies outside the 36-point capsule...
            compare(image.red(66, 2), 255)
            // ...but still inside the choice, which takes the click there.
            mouseClick(choicesOf(picker, [])[2], 22, 2)
            compare(testSettings.value("vemoAppearance"), "dark")
        }

        function test_callerOwnedSelection() {
            const picker = createTemporaryObject(pickerComponent, root, { setting: null, selection: "light" })
            const spy = signalSpy.createObject(picker, { target: picker, signalName: "picked" })
            mouseClick(choicesOf(picker, [])[0])
            compare(spy.signalArguments[0][0], "automatic")
            compare(picker.selection, "automatic")
            compare(stored.count, 0, "nothing reaches the stored setting")
        }

        Component {
            id: signalSpy
            SignalSpy {}
        }
    }
}
