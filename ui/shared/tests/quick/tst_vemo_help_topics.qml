import QtQuick
import QtQuick.Layouts
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 500
    height: 900

    readonly property var fixture: [
        { id: "a", icon: "wifi", title: "Alpha", subtitle: "First", note: "Alpha note",
          steps: [{ icon: "wifi", title: "One", detail: "d1" }, { icon: "link", title: "Two", detail: "d2" }] },
        { id: "b", icon: "mic", title: "Beta", subtitle: "Second",
          steps: [{ icon: "mic", title: "Only", detail: "d3" }] },
        { id: "empty", icon: "power", title: "Empty", subtitle: "Nothing inside" }
    ]

    // A parent that draws its list again whenever `generation` changes: new
    // topic records and another initial set each time.
    Component {
        id: parentComponent
        ColumnLayout {
            id: column
            property int generation: 0
            property var initial: ["a"]
            property bool reduceMotion: true
            readonly property alias list: list
            width: 400
            spacing: 20
            VemoHelpTopics {
                id: list
                reduceMotion: column.reduceMotion
                topics: column.generation >= 0 ? root.fixture.map(t => Object.assign({}, t)) : []
                initiallyExpanded: column.initial
            }
        }
    }

    Component {
        id: connectionComponent
        Column {
            property alias help: help
            width: 400
            VemoConnectionHelp {
                id: help
            }
        }
    }

    function texts(item) {
        let found = []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.text !== undefined && child.visible && typeof child.text === "string")
                found.push(child.text)
            found = found.concat(texts(child))
        }
        return found
    }

    function notePanels(item) {
        let count = 0
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.visible && child.radius === 10 && String(child.color) === String(VemoTheme.panel))
                count += 1
            count += notePanels(child)
        }
        return count
    }

    TestCase {
        name: "VemoHelpTopics"
        when: windowShown

        function make(reduceMotion) {
            const parent = createTemporaryObject(parentComponent, root)
            parent.reduceMotion = reduceMotion
            return parent
        }

        function group(parent, index) {
            return parent.list.itemAt(index)
        }

        function clickHeader(topic, x) {
            mouseClick(topic, x === undefined ? topic.width / 2 : x, 22)
        }

        function test_opensSeveralAtOnceWithNumbersPerTopic() {
            const parent = make(true)
            compare(parent.list.count, 3)
            verify(group(parent, 0).expanded)
            verify(!group(parent, 1).expanded)
            clickHeader(group(parent, 1))
            verify(group(parent, 0).expanded && group(parent, 1).expanded)
            const first = texts(group(parent, 0))
            verify(first.includes("1. One") && first.includes("2. Two") && first.includes("Alpha note"))
            const second = texts(group(parent, 1))
            verify(second.includes("1. Only"))
            compare(notePanels(group(parent, 0)), 1)
            compare(notePanels(group(parent, 1)), 0, "no note, no panel")
        }

        // Anywhere in the 44-high header, the blank between the texts and
        // the chevron included, toggles the topic.
        function test_theWholeHeaderToggles() {
            const parent = make(true)
            const topic = group(parent, 1)
            clickHeader(topic, topic.width - 60)
            verify(topic.expanded)
            clickHeader(topic, topic.width - 4)
            verify(!topic.expanded)
            verify(topic.height >= 44)
        }

        function test_emptyTopicOpensToItsMargins() {
            const parent = make(true)
            const topic = group(parent, 2)
            const closed = topic.height
            clickHeader(topic)
            compare(topic.height, closed + 26)
        }

        function test_openTopicsSurviveTheParentDrawingAgain() {
            const parent = make(true)
            clickHeader(group(parent, 1))
            clickHeader(group(parent, 0))
            parent.initial = ["empty"]
            parent.generation += 1
            compare([group(parent, 0).expanded, group(parent, 1).expanded, group(parent, 2).expanded],
                    [false, true, false])
            compare(parent.list.rows.expanded, ["b"])
        }

        function test_animatesUnlessMotionIsReduced() {
            const still = make(true)
            let topic = group(still, 1)
            const closed = topic.height
            clickHeader(topic)
            const open = topic.height
            verify(open > closed + 26, "opens at once")
            const moving = make(false)
            topic = group(moving, 1)
            clickHeader(topic)
            verify(topic.height < open, "still opening")
            tryCompare(topic, "height", open)
        }

        function test_headerSpeaksItsState() {
            const parent = make(true)
            const topic = group(parent, 1)
            const header = topic.children[0]
            compare(header.Accessible.name, "Beta")
            compare(header.Accessible.description, L("Collapsed") + ", " + L("Expand instructions"))
            clickHeader(topic)
            compare(header.Accessible.description, L("Expanded") + ", " + L("Collapse instructions"))
        }

        function test_connectionHelpChoosesInCatalogueOrder() {
            const data = [
                { ids: ["trouble", "display"], expandFirst: false, shown: ["display", "trouble"], open: [] },
                { ids: [], expandFirst: true, shown: [], open: [] },
                { ids: ["nope"], expandFirst: false, shown: [], open: [] },
                { ids: ["display", "wake"], expandFirst: true, shown: ["display", "wake"], open: [] },
                { ids: ["first", "install"], expandFirst: true, shown: ["install", "first"], open: ["install"] },
            ]
            for (const row of data) {
                const holder = createTemporaryObject(connectionComponent, root,
                                                     { "help.topicIDs": row.ids, "help.expandFirst": row.expandFirst })
                const help = holder.help
                let shown = [], open = []
                for (let i = 0; i < help.count; ++i) {
                    shown.push(help.itemAt(i).topicId)
                    if (help.itemAt(i).expanded)
                        open.push(help.itemAt(i).topicId)
                }
                compare(shown, row.shown, JSON.stringify(row.ids))
                compare(open, row.open, JSON.stringify(row.ids))
            }
            const all = createTemporaryObject(connectionComponent, root).help
            compare(all.count, 10)
        }
    }
}
