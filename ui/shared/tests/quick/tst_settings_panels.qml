import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 400
    height: 300

    QtObject {
        id: host
        property string policy: "off"
        property string quality: "sharp"
        property var calls: []
    }

    Component {
        id: powerComponent
        PowerSettings {
            width: 360
            selection: host.policy
            onPicked: value => host.calls.push(value)
        }
    }

    Component {
        id: qualityComponent
        VideoQualitySettings {
            width: 360
            selection: host.quality
            onPicked: value => host.calls.push(value)
        }
    }

    TestCase {
        name: "SettingsPanels"
        when: windowShown

        function init() {
            host.policy = "off"
            host.quality = "sharp"
            host.calls = []
        }

        function pillsOf(item, found) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.chosen !== undefined)
                    found.push(child)
                pillsOf(child, found)
            }
            return found
        }

        function visibleText(panel, name) {
            const item = findChild(panel, name)
            return item.visible ? item.text : null
        }

        function test_powerDetailsOnlyWhenAsked() {
            const panel = createTemporaryObject(powerComponent, root, { showsDetails: false })
            compare(findChild(panel, "policyCaption").visible, false)
            compare(findChild(panel, "stateLabel").visible, false)
            verify(panel.implicitHeight <= 52.5, "the picker alone")
            panel.showsDetails = true
            compare(visibleText(panel, "policyCaption"), L("Use this computer’s sleep settings."))
            verify(findChild(panel, "stateLabel").visible)
        }

        function test_powerCaptionFollowsThePickAndActiveOnlyTheState() {
            const panel = createTemporaryObject(powerComponent, root, { showsDetails: true, active: false })
            const caption = findChild(panel, "policyCaption")
            const stateText = findChild(panel, "stateLabel").children[1]
            compare(stateText.text, L("Sleep Prevention Inactive"))
            panel.active = true
            compare(stateText.text, L("Keeping Computer Awake"))
            compare(caption.text, L("Use this computer’s sleep settings."))

            mouseClick(pillsOf(panel, [])[2])
            compare(host.calls, ["whileAvailable"])
            compare(caption.text, L("Keep this computer awake while Halvorine is ready to connect."))
            host.policy = "whileConnected"
            compare(caption.text, L("Prevent automatic sleep while an iPhone is connected."),
                    "the panel follows its source again")
            compare(pillsOf(panel, []).map(p => p.chosen), [false, true, false])
        }

        function test_qualityStatusAndCaptions_data() {
            const changingText = "Changing video quality…"
            return [
                { tag: "changing beats the rest", changing: true, perDevice: true, isDefault: true,
                  status: changingText },
                { tag: "per device beats default", changing: false, perDevice: true, isDefault: true,
                  status: "Keeps the original aspect ratio. Only this iPhone changes." },
                { tag: "default", changing: false, perDevice: false, isDefault: true,
                  status: "Default for devices without their own quality choice. Each iPhone can choose separately." },
                { tag: "every phone", changing: false, perDevice: false, isDefault: false,
                  status: "Keeps the original aspect ratio. Applies to every connected iPhone." },
            ]
        }

        function test_qualityStatusAndCaptions(data) {
            const panel = createTemporaryObject(qualityComponent, root,
                                                { changing: data.changing, perDevice: data.perDevice,
                                                  isDefault: data.isDefault })
            compare(visibleText(panel, "statusCaption"), L(data.status))
            compare(visibleText(panel, "qualityCaption"),
                    L("Up to 3840 × 2160. Keep small text and fine details clear."))
            host.quality = "balanced"
            compare(visibleText(panel, "qualityCaption"), L("Up to 1920 × 1080. Use less network bandwidth."),
                    "the quality caption follows the selection, also while changing")
        }

        function test_qualityPillsClosedWhileChanging() {
            const panel = createTemporaryObject(qualityComponent, root, { changing: true })
            const pills = pillsOf(panel, [])
            compare(pills.map(p => p.modelData.label), ["4K", "FHD"], "in every language")
            mouseClick(pills[1])
            compare(host.calls, [])
            compare(panel.selection, "sharp")
            panel.changing = false
            mouseClick(pills[1])
            compare(host.calls, ["balanced"])
        }

        function test_qualityPendingAndIssue() {
            const panel = createTemporaryObject(qualityComponent, root, { pending: "balanced" })
            const pills = pillsOf(panel, [])
            compare(pills.map(p => findChild(p, "spinner").visible), [false, true])
            compare(visibleText(panel, "issueCaption"), null)
            panel.issue = "<b>x</b> & <img src=q>"
            compare(visibleText(panel, "issueCaption"), "<b>x</b> & <img src=q>")
            compare(findChild(panel, "issueCaption").textFormat, Text.PlainText)
            panel.issue = ""
            compare(visibleText(panel, "issueCaption"), "", "an empty issue is still an issue")
        }
    }
}
