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
