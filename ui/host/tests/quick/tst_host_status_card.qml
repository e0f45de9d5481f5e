import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 500
    height: 300

    FakeHostController { id: fake }

    HostPresentation {
        id: flags
    }

    Component {
        id: cardComponent
        HostStatusCard { width: 420; host: fake; presentation: flags }
    }

    TestCase {
        name: "HostStatusCard"
        when: windowShown

        function init() {
            fake.apply({ running: false, busy: false, status: "Not Ready", name: "Studio Computer" })
            flags.settings = false
            fake.clearCalls()
        }

        function test_startPauseFollowsTheController_data() {
            return [
                { tag: "stopped", running: false, busy: false, title: "Start Connections", call: "start" },
                { tag: "running", running: true, busy: false, title: "Pause Connections", call: "stop" },
                { tag: "busy, stopped", running: false, busy: true, title: "Preparing…", call: "" },
                { tag: "busy, running", running: true, busy: true, title: "Preparing…", call: "" },
            ]
        }

        function test_startPauseFollowsTheController(data) {
            fake.apply({ running: data.running, busy: data.busy })
            const card = createTemporaryObject(cardComponent, root)
            const button = findChild(card, "startPauseButton")
            compare(button.text, L(data.title))
            compare(button.trailingSymbol, data.running ? "pause.fill" : "play.fill")
            compare(button.enabled, !data.busy)
            mouseClick(button)
            compare(fake.calls, data.call === "" ? [] : [data.call])
        }

        function test_aLongNameShrinksThenIsCutOnOneLine() {
            const card = createTemporaryObject(cardComponent, root)
            const name = findChild(card, "macName")
            compare(name.scale, 1)
            verify(!name.truncated)
            fake.apply({ name: "A Very Long Computer Name That Goes On And On Past Any Card Width " + "x".repeat(40) })
            compare(name.scale, 0.85)
            verify(name.truncated)
            compare(name.lineCount, 1)
            // What is drawn stays inside the room the name has.
            verify(name.width * name.scale <= name.parent.width + 0.5)
            fake.apply({ name: "<b>x</b> & <img src=q>" })
            compare(name.text, "<b>x</b> & <img src=q>")
            compare(name.textFormat, Text.PlainText)
        }

        function test_aLongStatusTakesTwoLinesAtMost() {
            const card = createTemporaryObject(cardComponent, root)
            fake.apply({ status: "Connected: 12 · Control: 1 · View only: 11 and a lot more words to say here" })
            const status = findChild(card, "status")
            tryCompare(status, "lineCount", 2)
            verify(status.width <= 140)
            verify(status.truncated)
            compare(status.horizontalAlignment, Text.AlignRight)
        }

        // The controller's own statuses fit the box whole, in both languages,
        // and a second line does not make the card taller: the main window's
        // two columns end level.
        function test_theControllersStatusesFitWhole_data() {
            return [{ tag: "ready", status: L("Ready to Connect") },
                    { tag: "paused", status: L("Connections Paused") },
                    { tag: "not ready", status: L("Not Ready") },
                    { tag: "connected", status: L("Connected: %ld · Control: %ld · View only: %ld", [2, 1, 1]) }]
        }

        function test_theControllersStatusesFitWhole(data) {
            const card = createTemporaryObject(cardComponent, root)
            fake.apply({ status: "" })
            waitForRendering(card)
            const oneLine = card.height
            fake.apply({ status: data.status })
            const status = findChild(card, "status")
            waitForRendering(card)
            verify(status.width <= 140)
            verify(!status.truncated, data.status)
            verify(status.lineCount <= 2)
            compare(card.height, oneLine)
        }

        // The connected status breaks between its items only: each line
        // holds whole items and no line wraps inside ("View only" and
        // Korean "보기 전용" stay on one line).
        function test_theStatusBreaksOnlyBetweenItems_data() {
            return [[2, 1, 1], [1, 1, 0], [12, 4, 8], [20, 10, 10]].map(counts => ({
                tag: counts.join(" "),
                status: L("Connected: %ld · Control: %ld · View only: %ld", counts)
            }))
        }

        function test_theStatusBreaksOnlyBetweenItems(data) {
            const card = createTemporaryObject(cardComponent, root)
            fake.apply({ status: data.status })
            const status = findChild(card, "status")
            waitForRendering(card)
            const items = data.status.split(" · ")
            const lines = status.text.split("\n")
            compare(status.lineCount, lines.length, "no line wraps inside: " + status.text)
            compare(lines.map(line => line.replace(/\u00a0/g, " ")).join(" · "), data.status)
            for (const line of lines)
                for (const part of line.split(" · "))
                    verify(items.indexOf(part.replace(/\u00a0/g, " ")) >= 0, "a whole item: " + part)
            verify(!status.truncated)
            verify(lines.length <= 2)
        }

        function test_settingsButtonAsksForTheSettings() {
            const card = createTemporaryObject(cardComponent, root)
            const button = findChild(card, "statusSettingsButton")
            compare(button.Accessible.name, L("Computer Settings"))
            mouseClick(button)
            verify(flags.settings)
        }
    }
}
