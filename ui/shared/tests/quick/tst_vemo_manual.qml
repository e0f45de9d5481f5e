import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 300
    height: 200

    // A window's owner: the manual is up while `shown` is set.
    Component {
        id: ownerComponent
        Item {
            id: owner
            property bool shown: false
            property int dones: 0
            readonly property alias sheet: sheet
            VemoManualSheet {
                id: sheet
                transientParent: owner.Window.window
                reduceMotion: true
                visible: owner.shown
                onDone: {
                    owner.dones += 1
                    owner.shown = false
                }
            }
        }
    }

    function collect(item, predicate, found) {
        if (predicate(item))
            found.push(item)
        for (let i = 0; i < item.children.length; ++i)
            collect(item.children[i], predicate, found)
        return found
    }

    function find(item, predicate) {
        return collect(item, predicate, [])[0] || null
    }

    TestCase {
        name: "VemoManual"
        when: windowShown

        function waitUntilUp(sheet) {
            tryVerify(() => sheet.item !== null && sheet.activeFocusItem !== null)
        }

        function show(owner) {
            owner.shown = true
            waitUntilUp(owner.sheet)
            return owner.sheet.item
        }

        function topics(manual) {
            return collect(manual, item => item.topicId !== undefined && item.expanded !== undefined, [])
        }

        function openIds(manual) {
            return topics(manual).filter(topic => topic.expanded).map(topic => topic.topicId)
        }

        function topicNamed(manual, id) {
            return topics(manual).find(topic => topic.topicId === id)
        }

        function openOverview(manual) {
            mouseClick(find(manual, item => item.text === L("Quick Overview")))
            verify(manual.overview)
            waitUntilUp(manual.overviewSheet)
            return manual.overviewSheet.item
        }

        function test_showsTheTopicsInOrderWithInstallOpen() {
            const owner = createTemporaryObject(ownerComponent, root)
            const manual = show(owner)
            compare(owner.sheet.width, 580)
            compare(owner.sheet.height, 680)
            compare(topics(manual).map(topic => topic.topicId),
                    ["install", "permissions", "first", "keyboard", "trackpad", "function",
                     "display", "audio", "microphone", "phones", "wake", "remote", "trouble"])
            compare(openIds(manual), ["install"])
            const heading = find(manual, item => item.text === L("Keyboard & Trackpad"))
            const keyboard = topicNamed(manual, "keyboard")
            const first = topicNamed(manual, "first")
            verify(first.y < heading.y && heading.y < keyboard.y)
            compare(keyboard.y - heading.y - heading.height, 20)
            compare(topicNamed(manual, "trackpad").y - keyboard.y - keyboard.height, 20)
        }

        // Escape reaches only the topmost sheet: first the overview, then
        // the manual, which closes as Done would.
        function test_escapeClosesTheOverviewThenTheManual() {
            const owner = createTemporaryObject(ownerComponent, root)
            const manual = show(owner)
            topicNamed(manual, "trackpad").toggled()
            const guide = openOverview(manual)
            compare(manual.overviewSheet.width, 660)
            compare(manual.overviewSheet.height, 480)
            compare([guide.x, guide.y, guide.width, guide.height], [0, 0, 660, 480])

            keyClick(Qt.Key_Escape)
            compare(manual.overview, false)
            compare(owner.shown, true)
            compare(openIds(manual), ["install", "trackpad"])

            tryVerify(() => owner.sheet.activeFocusItem !== null)
            keyClick(Qt.Key_Escape)
            compare(owner.dones, 1)
            compare(owner.shown, false)
        }

        function test_doneClosesOnce() {
            const owner = createTemporaryObject(ownerComponent, root)
            const manual = show(owner)
            mouseClick(find(manual, item => item.text === L("Done")))
            compare(owner.dones, 1)
            compare(owner.shown, false)
        }

        function test_everyShowingIsNew() {
            const owner = createTemporaryObject(ownerComponent, root)
            let manual = show(owner)
            topicNamed(manual, "install").toggled()
            topicNamed(manual, "wake").toggled()
            let guide = openOverview(manual)
            guide.pressFooter()
            guide.pressFooter()
            compare(guide.page, 2)
            guide.pressFooter()
            compare(manual.overview, false, "Get Started closes the overview")
            tryCompare(manual.overviewSheet, "item", null)
            guide = openOverview(manual)
            compare(guide.page, 0)
            guide.close()
            compare(manual.overview, false)
            compare(openIds(manual), ["wake"])

            owner.shown = false
            tryCompare(owner.sheet, "item", null)
            manual = show(owner)
            compare(openIds(manual), ["install"])
            compare(manual.overview, false)
        }

        function test_closingTheOverviewWindowClearsTheFlag() {
            const owner = createTemporaryObject(ownerComponent, root)
            const manual = show(owner)
            openOverview(manual)
            manual.overviewSheet.close()
            compare(manual.overview, false)
            compare(owner.dones, 0)
        }
    }
}
