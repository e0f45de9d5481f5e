import QtQuick
import QtTest
import Halvorine.Shared

Rectangle {
    id: root
    width: 360
    height: 120
    color: VemoTheme.canvas

    QtObject {
        id: source
        property var value: "a"
    }

    Component {
        id: pickerComponent
        VemoOptionPicker {
            x: 10
            y: 10
            width: 300
            title: "Letters"
            options: [{ label: "A", value: "a" }, { label: "B", value: "b" }, { label: "C", value: "c" }]
            selection: source.value
        }
    }

    SignalSpy {
        id: pickedSpy
        signalName: "picked"
    }

    TestCase {
        name: "VemoOptionPicker"
        when: windowShown

        function collect(item, found) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.chosen !== undefined)
                    found.push(child)
                collect(child, found)
            }
            return found
        }

        function spinnerOf(pill) {
            return findChild(pill, "spinner")
        }

        function makePicker() {
            source.value = "a"
            const picker = createTemporaryObject(pickerComponent, root)
            pickedSpy.clear()
            pickedSpy.target = picker
            waitForRendering(picker)
            return picker
        }

        function test_pickingWritesAndTheSourceStillLeads() {
            const picker = makePicker()
            const pills = collect(picker, [])
            compare(pills.length, 3)
            // The pills share the width: 300 less 8 of padding and two gaps of 3.
            for (const pill of pills)
                fuzzyCompare(pill.width, 286 / 3, 0.01)

            mouseClick(pills[1])
            compare(picker.selection, "b")
            compare(pickedSpy.count, 1)
            compare(pickedSpy.signalArguments[0][0], "b")
            compare(source.value, "a", "the picker tells its caller; it never writes the source")

            source.value = "c"
            compare(picker.selection, "c", "a click leaves the caller's binding in place")
            verify(pills[2].chosen && !pills[1].chosen)

            mouseClick(pills[2])
            compare(pickedSpy.count, 2, "the chosen pill is written again")
            compare(pickedSpy.signalArguments[1][0], "c")
        }

        function test_settingBindsBothWays() {
            testSettings.setValue("letter", "b")
            const picker = createTemporaryObject(settingPicker, root)
            const pills = collect(picker, [])
            verify(pills[1].chosen)
            mouseClick(pills[0])
            compare(testSettings.value("letter"), "a")
            testSettings.setValue("letter", "c")
            verify(pills[2].chosen)
        }

        Component {
            id: settingPicker
            VemoOptionPicker {
                id: bound
                width: 300
                options: [{ label: "A", value: "a" }, { label: "B", value: "b" }, { label: "C", value: "c" }]
                property StoredSetting store: StoredSetting { key: "letter"; settings: testSettings }
                selection: store.value
                onPicked: value => store.value = value
            }
        }

        function test_spinnerOnlyOnThePendingPill_data() {
            return [
                { tag: "none", pending: undefined, spinning: [false, false, false] },
                { tag: "another", pending: "b", spinning: [false, true, false] },
                { tag: "the chosen", pending: "a", spinning: [true, false, false] },
                { tag: "unknown", pending: "z", spinning: [false, false, false] },
                { tag: "null", pending: null, spinning: [false, false, false] },
            ]
        }

        function test_spinnerOnlyOnThePendingPill(data) {
            const picker = makePicker()
            picker.pending = data.pending
            const pills = collect(picker, [])
            for (let i = 0; i < 3; ++i)
                compare(spinnerOf(pills[i]).visible, data.spinning[i], "pill " + i)
        }

        function test_chosenPillIsFilledAndPressDims() {
            VemoTheme.dark = false
            const picker = makePicker()
            const pills = collect(picker, [])
            let image = grabImage(picker)
            // Inside the capsule of each pill, left of its label.
            const y = picker.height / 2
            const chosen = image.red(4 + 24, y)
            const other = image.red(pills[1].x + 4 + 24, y)
            compare(chosen, 235, "the selection surface, white level 0.92")
            verify(other > chosen + 3, "an unchosen pill shows the picker's lighter background")

            mousePress(pills[1])
            fuzzyCompare(pills[1].opacity, 0.55, 0.001)
            compare(pills[0].opacity, 1)
            mouseRelease(pills[1])
            compare(pills[1].opacity, 1)
        }

        // The chosen pill stands out from the track at 3:1 or better, in
        // either scheme: its fill alone is a shade off (235 on 241).
        function test_theChosenPillStandsOutFromTheTrack_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }

        function test_theChosenPillStandsOutFromTheTrack(data) {
            VemoTheme.dark = data.dark
            source.value = "b"
            const picker = createTemporaryObject(pickerComponent, root)
            waitForRendering(picker)
            const pills = collect(picker, [])
            const image = grabImage(picker)
            const y = Math.round(picker.height / 2)
            // The track: inside the first, unchosen pill, left of its label.
            const tx = Math.round(pills[0].x + 4 + 12)
            const track = [image.red(tx, y), image.green(tx, y), image.blue(tx, y)]
            // The chosen pill's edge, where its outline runs.
            let best = 1
            for (let x = Math.round(pills[1].x + 4) - 1; x <= pills[1].x + 4 + 2; ++x)
                best = Math.max(best, testContrast.ratio(image.red(x, y), image.green(x, y), image.blue(x, y),
                                                         track[0], track[1], track[2]))
            verify(best >= 3, "chosen pill's edge at " + best.toFixed(2) + ":1 on the track")
            VemoTheme.dark = false
        }

        function test_disabledPickerTakesNoClick() {
            const picker = makePicker()
            picker.enabled = false
            mouseClick(collect(picker, [])[2])
            compare(pickedSpy.count, 0)
            compare(picker.selection, "a")
        }

        function test_naturalSizeFitsTheWidestPillThrice() {
            const picker = makePicker()
            const pills = collect(picker, [])
            const widest = Math.max(...pills.map(p => p.implicitWidth))
            compare(picker.implicitWidth, 8 + 3 * widest + 6)
            compare(picker.implicitHeight, 52)
            picker.options = [{ label: "A", value: "a" }, { label: "A much longer label", value: "b" }]
            verify(picker.implicitWidth > 8 + 3 * widest + 6, "a longer label widens every pill")
            picker.options = []
            compare(picker.implicitWidth, 8, "an empty list is the padding alone")
            compare(picker.implicitHeight, 8)
        }
    }
}
