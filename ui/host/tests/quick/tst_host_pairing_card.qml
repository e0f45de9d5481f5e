import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 400
    height: 500

    FakeHostController { id: fake }

    // The main window's state that the card writes.
    HostViewState {
        id: mainView
        controller: fake
    }

    Component {
        id: cardComponent
        HostPairingCard { width: 296; height: 440; host: fake; view: mainView }
    }

    TestCase {
        name: "HostPairingCard"
        when: windowShown

        function init() {
            fake.apply({ running: false, busy: false, invite: null, pairingMessage: "", devices: [] })
            mainView.copied = false
            fake.clearCalls()
        }

        function texts(card) {
            return {
                invitation: findChild(card, "invitationBody").visible,
                prompt: findChild(card, "promptBody").visible,
                headerOpen: findChild(card, "headerOpenButton").enabled,
                open: findChild(card, "openButton").enabled,
                status: findChild(card, "statusLine").text,
            }
        }

        function test_promptFollowsRunningBusyAndTheMessage_data() {
            const instruction = "Tap Pair a Mac on your iPhone to scan the QR code."
            return [
                { tag: "paused", state: { running: false }, open: false, status: "Select Start Connections first." },
                { tag: "paused with a message", state: { running: false, pairingMessage: "Paired. Connect from your iPhone." },
                  open: false, status: "Select Start Connections first." },
                { tag: "running", state: { running: true }, open: true, status: instruction },
                { tag: "running with a message",
                  state: { running: true, pairingMessage: "Paired. Connect from your iPhone." },
                  open: true, status: "Paired. Connect from your iPhone.", verbatim: true },
                { tag: "running and busy", state: { running: true, busy: true }, open: false, status: instruction },
                { tag: "an invitation without a link",
                  state: { running: true, invite: { unencodable: true } }, open: true, status: instruction },
            ]
        }

        function test_promptFollowsRunningBusyAndTheMessage(data) {
            fake.apply(data.state)
            const card = createTemporaryObject(cardComponent, root)
            const shown = texts(card)
            verify(!shown.invitation)
            verify(shown.prompt)
            compare(shown.open, data.open)
            compare(shown.headerOpen, data.open)
            // The controller's own messages come already in the user's language.
            compare(shown.status, data.verbatim ? data.status : L(data.status))
            if (data.open) {
                mouseClick(findChild(card, "openButton"))
                mouseClick(findChild(card, "headerOpenButton"))
                compare(fake.calls, ["openPairing", "openPairing"])
            }
        }

        function test_invitationShowsItsCodeCountdownAndActions() {
            fake.apply({ running: true, invite: { expiresIn: 90 } })
            const card = createTemporaryObject(cardComponent, root)
            verify(findChild(card, "invitationBody").visible)
            verify(!findChild(card, "promptBody").visible)
            const badge = findChild(card, "badge")
            compare(badge.value, fake.inviteLink)
            compare(badge.width, 176)
            // 90 s from the moment the invitation opened, a moment ago.
            const countdown = findChild(card, "countdown").text
            verify([L("Expires in %ld s", [89]), L("Expires in %ld s", [90])].includes(countdown), countdown)

            // The header button asks for a new invitation in place of this one.
            mouseClick(findChild(card, "headerOpenButton"))
            mouseClick(findChild(card, "closeButton"))
            compare(fake.calls, ["openPairing", "closePairing"])
        }

        function test_anExpiredInvitationCountsZeroUntilItCloses() {
            fake.apply({ running: true, invite: { expiresIn: -5 } })
            const card = createTemporaryObject(cardComponent, root)
            compare(findChild(card, "countdown").text, L("Expires in %ld s", [0]))
        }

        function test_copyPutsTheLinkOnTheClipboardAndSaysSo() {
            fake.apply({ running: true, invite: { expiresIn: 90 } })
            clipboard.clear()
            const card = createTemporaryObject(cardComponent, root)
            const copy = findChild(card, "copyButton")
            compare(copy.text, L("Copy Link"))
            compare(copy.Accessible.name, L("Copy pairing link"))
            mouseClick(copy)
            verify(mainView.copied)
            compare(clipboard.text(), fake.inviteLink)
            compare(copy.text, L("Copied"))
            // The copy button stays usable whatever the controller does.
            fake.apply({ busy: true })
            verify(copy.enabled)
        }

        // The card's content box: inside the card's padding.
        function bottomOfContent(card) {
            return card.height - card.padding
        }

        function bottomIn(card, item) {
            return item.mapToItem(card, 0, item.height).y
        }

        // On its first showing, in either language: the instruction ends 12
        // above the countdown, and the close button sits on the content's
        // bottom edge.
        function test_theInvitationKeepsItsTextsApartOnTheFirstShowing() {
            fake.apply({ running: true, invite: { expiresIn: 90 } })
            const card = createTemporaryObject(cardComponent, root)
            waitForRendering(card)
            const instruction = findChild(card, "instruction")
            verify(instruction.lineCount >= 1)
            const row = findChild(card, "countdownRow")
            verify(bottomIn(card, instruction) + 12 <= row.mapToItem(card, 0, 0).y + 0.5,
                   `instruction ends at ${bottomIn(card, instruction)}, countdown at ${row.mapToItem(card, 0, 0).y}`)
            fuzzyCompare(bottomIn(card, findChild(card, "closeButton")), bottomOfContent(card), 0.5)
        }

        function test_theOpenButtonAndItsStatusLineSitAtTheBottom_data() {
            return [
                { tag: "paused", state: { running: false } },
                { tag: "running", state: { running: true } },
                { tag: "a long message", state: { running: true, pairingMessage: "Paired. ".repeat(12) } },
            ]
        }

        function test_theOpenButtonAndItsStatusLineSitAtTheBottom(data) {
            fake.apply(data.state)
            const card = createTemporaryObject(cardComponent, root)
            waitForRendering(card)
            const status = findChild(card, "statusLine")
            fuzzyCompare(bottomIn(card, status), bottomOfContent(card), 0.5)
            const open = findChild(card, "openButton")
            verify(bottomIn(card, open) <= status.mapToItem(card, 0, 0).y)
        }
    }
}

