import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 500
    height: 400

    FakeHostController { id: fake }

    HostViewState {
        id: mainView
        controller: fake
    }

    Component {
        id: renameComponent
        HostRenameSheet { view: mainView }
    }
    Component {
        id: unpairComponent
        HostUnpairAlert { view: mainView }
    }

    readonly property var phone: ({ id: "00000000-0000-0000-0000-000000000002", name: "Mina’s iPhone" })

    TestCase {
        name: "HostRenameAndUnpair"
        when: windowShown

        function init() {
            fake.apply({ busy: false })
            mainView.beginRename(phone.id, phone.name)
            mainView.beginUnpair(phone.id)
            fake.clearCalls()
        }

        function test_saveFollowsTheNameRuleAndTheController_data() {
            return [
                { tag: "60 characters", name: "a".repeat(60), busy: false, enabled: true },
                { tag: "61 characters", name: "a".repeat(61), busy: false, enabled: false },
                { tag: "blanks", name: "   ", busy: false, enabled: false },
                { tag: "59 between two blanks", name: " " + "b".repeat(59) + " ", busy: false, enabled: false },
                { tag: "a family is one character", name: "👨‍👩‍👧‍👦".repeat(60), busy: false, enabled: true },
                { tag: "busy", name: "Mina", busy: true, enabled: false },
            ]
        }

        function test_saveFollowsTheNameRuleAndTheController(data) {
            fake.apply({ busy: data.busy })
            mainView.deviceName = data.name
            const sheet = createTemporaryObject(renameComponent, root)
            compare(findChild(sheet, "nameField").text, data.name)
            compare(findChild(sheet, "saveButton").enabled, data.enabled)
        }

        // A name that is too long says so under the field while Save is
        // off, and the note goes with the character that was too many.
        function test_aTooLongNameSaysWhySaveIsOff() {
            const sheet = createTemporaryObject(renameComponent, root)
            const field = findChild(sheet, "nameField")
            const note = findChild(sheet, "nameNote")
            verify(note)
            verify(!note.visible)
            field.forceActiveFocus()
            field.selectAll()
            for (let i = 0; i < 61; ++i)
                keyClick(Qt.Key_A)
            verify(!findChild(sheet, "saveButton").enabled)
            verify(note.visible)
            compare(note.text, L("A name can have at most %ld characters; this one has %ld.", [60, 61]))
            waitForRendering(sheet)
            const fieldBottom = field.mapToItem(sheet, 0, field.height).y
            const noteTop = note.mapToItem(sheet, 0, 0).y
            const save = findChild(sheet, "saveButton")
            verify(noteTop >= fieldBottom && note.mapToItem(sheet, 0, note.height).y <= save.mapToItem(sheet, 0, 0).y,
                   "between the field and the buttons")
            compare(field.Accessible.description, note.text)
            keyClick(Qt.Key_Backspace)
            verify(findChild(sheet, "saveButton").enabled)
            verify(!note.visible)
        }

        function test_saveSendsTheNameAsTypedAndCloses() {
            const sheet = createTemporaryObject(renameComponent, root)
            const field = findChild(sheet, "nameField")
            compare(field.text, phone.name)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_M)
            keyClick(Qt.Key_Space)
            compare(mainView.deviceName, " m ")
            mouseClick(findChild(sheet, "saveButton"))
            compare(fake.calls, ["rename:" + phone.id + ": m "])
            verify(!mainView.renaming)
        }

        function test_returnSavesAndCancelDoesNot() {
            const sheet = createTemporaryObject(renameComponent, root)
            findChild(sheet, "nameField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.calls, ["rename:" + phone.id + ":" + phone.name])
            verify(!mainView.renaming)

            mainView.beginRename(phone.id, phone.name)
            fake.clearCalls()
            mouseClick(findChild(sheet, "cancelButton"))
            compare(fake.calls, [])
            verify(!mainView.renaming)
        }

        function test_unpairStartsTheRemovalAndClosesAtOnce() {
            const alert = createTemporaryObject(unpairComponent, root)
            mouseClick(findChild(alert, "unpairButton"))
            compare(fake.calls, ["revoke:" + phone.id])
            // Closed before the removal has finished.
            verify(!mainView.revoking)
            fake.completeRevoke()

            mainView.beginUnpair(phone.id)
            fake.clearCalls()
            mouseClick(findChild(alert, "cancelButton"))
            compare(fake.calls, [])
            verify(!mainView.revoking)
        }

        function test_unpairWaitsWhileTheControllerIsBusy() {
            fake.apply({ busy: true })
            const alert = createTemporaryObject(unpairComponent, root)
            const unpair = findChild(alert, "unpairButton")
            verify(!unpair.enabled)
            mouseClick(unpair)
            compare(fake.calls, [])
            compare(mainView.revokingID, phone.id)
            fake.apply({ busy: false })
            verify(unpair.enabled)
        }
    }
}
