import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 300
    height: 200

    // Two sheets, the second over the first, each shown while its flag is
    // set and cleared by its dismissal, as their owners write them.
    Component {
        id: stackComponent
        Item {
            id: owner
            property bool lowerShown: false
            property bool upperShown: false
            property int made: 0
            property int lowerDismissals: 0
            readonly property alias lower: lower
            readonly property alias upper: upper
            VemoSheet {
                id: lower
                transientParent: owner.Window.window
                width: 240
                height: 160
                visible: owner.lowerShown
                onDismissed: {
                    owner.lowerDismissals += 1
                    owner.lowerShown = false
                }
                Rectangle {
                    property int serial: 0
                    color: "red"
                    Component.onCompleted: serial = ++owner.made
                }
            }
            VemoSheet {
                id: upper
                transientParent: lower
                width: 120
                height: 80
                visible: owner.upperShown
                onDismissed: owner.upperShown = false
                Item {}
            }
        }
    }

    // A window of its own with a sheet over it, and in that sheet's content
    // a second sheet, as the guide holds its quick overview.
    Component {
        id: windowComponent
        VemoWindow {
            id: window
            width: 300
            height: 200
            property int closings: 0
            property bool lowerShown: false
            property bool upperShown: false
            property int lowerDismissals: 0
            readonly property VemoSheet lower: lower
            readonly property Item opener: opener
            VemoButton {
                id: opener
                text: "Open"
                onClicked: window.lowerShown = true
            }
            readonly property VemoSheet upper: lower.item ? lower.item.sheet : null
            onClosing: ++closings
            VemoSheet {
                id: lower
                width: 240
                height: 160
                visible: window.lowerShown
                onDismissed: {
                    window.lowerDismissals += 1
                    window.lowerShown = false
                }
                Item {
                    id: content
                    readonly property VemoSheet sheet: upper
                    VemoSheet {
                        id: upper
                        transientParent: content.Window.window
                        width: 120
                        height: 80
                        visible: window.upperShown
                        onDismissed: window.upperShown = false
                        Item {}
                    }
                }
            }
        }
    }

    TestCase {
        name: "VemoSheet"
        when: windowShown

        // A window shows a moment after it is asked to; keys reach it once
        // it has the focus.
        function waitUntilUp(sheet) {
            tryVerify(() => sheet.item !== null && sheet.activeFocusItem !== null)
        }

        function stack() {
            const owner = createTemporaryObject(stackComponent, root)
            owner.lowerShown = true
            waitUntilUp(owner.lower)
            return owner
        }

        function test_isAWindowModalDialogOnTheCanvas() {
            const owner = stack()
            const sheet = owner.lower
            compare(sheet.modality, Qt.WindowModal)
            verify(sheet.flags & Qt.Dialog)
            compare(sheet.transientParent, root.Window.window)
            compare(String(sheet.color), "#ffffff")
            compare(String(sheet.palette.window), "#ffffff")
            testSettings.setValue("vemoAppearance", "dark")
            compare(String(sheet.color), "#000000")
            compare(String(sheet.palette.window), "#000000")
            testSettings.remove("vemoAppearance")
        }

        function test_everyShowingMakesItsContentAnew() {
            const owner = stack()
            compare(owner.lower.item.serial, 1)
            owner.lowerShown = false
            tryCompare(owner.lower, "item", null)
            owner.lowerShown = true
            waitUntilUp(owner.lower)
            compare(owner.lower.item.serial, 2)
        }

        function test_escapeDismissesOnlyTheTopmostSheet() {
            const owner = stack()
            owner.upperShown = true
            waitUntilUp(owner.upper)
            keyClick(Qt.Key_Escape)
            compare(owner.upperShown, false)
            compare(owner.lowerShown, true)
            tryVerify(() => owner.lower.activeFocusItem !== null)
            keyClick(Qt.Key_Escape)
            compare(owner.lowerShown, false)
            compare(owner.lowerDismissals, 1)
        }

        function showStack() {
            const window = createTemporaryObject(windowComponent, null)
            window.show()
            tryVerify(() => window.visible)
            window.lowerShown = true
            waitUntilUp(window.lower)
            window.upperShown = true
            waitUntilUp(window.upper)
            return window
        }

        // Closing the window under the sheets takes its sheet down through
        // the owner's flag, and with it the sheet in that sheet's content,
        // and then closes the window itself.
        function test_closingTheirWindowDismissesTheSheets() {
            const window = showStack()
            window.close()
            compare(window.lowerShown, false)
            compare(window.lowerDismissals, 1)
            tryCompare(window, "upper", null)
            compare(window.closings, 1)
            tryCompare(window, "visible", false)
        }

        // Ctrl+W closes the window it is pressed in: a sheet is dismissed,
        // the window under the sheets closed.
        function test_controlWClosesTheActiveWindow() {
            const window = showStack()
            const owner = window
            keySequence("Ctrl+W")
            compare(owner.upperShown, false)
            compare(owner.lowerShown, true)
            tryVerify(() => owner.lower.active)
            keySequence("Ctrl+W")
            compare(owner.lowerShown, false)
            compare(window.closings, 0)
            tryVerify(() => window.active)
            keySequence("Ctrl+W")
            compare(window.closings, 1)
            tryCompare(window, "visible", false)
        }

        // A sheet opened from the keyboard hands the keyboard's focus back:
        // the control it came from shows its ring again.
        function test_theKeyboardsFocusComesBackToTheOpener() {
            const window = createTemporaryObject(windowComponent, null)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active)
            window.opener.forceActiveFocus(Qt.TabFocusReason)
            window.lowerShown = true
            waitUntilUp(window.lower)
            keyClick(Qt.Key_Escape)
            compare(window.lowerShown, false)
            tryVerify(() => window.active)
            compare(window.activeFocusItem, window.opener)
            tryVerify(() => window.opener.visualFocus)
        }

        // The window's own close button asks; the owner's flag decides, so
        // the binding that shows the sheet survives the dismissal.
        function test_closingTheWindowIsADismissal() {
            const owner = stack()
            owner.lower.close()
            compare(owner.lowerDismissals, 1)
            compare(owner.lowerShown, false)
            tryCompare(owner.lower, "visible", false)
            owner.lowerShown = true
            tryCompare(owner.lower, "visible", true)
        }
    }
}
