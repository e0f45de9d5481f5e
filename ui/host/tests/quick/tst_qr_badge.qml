import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

Item {
    id: root
    width: 400
    height: 400

    // Not white, so the plate shows against it.
    Rectangle {
        anchors.fill: parent
        color: "#808080"
    }

    FakeHostController { id: fake }

    Component {
        id: badgeComponent
        // A fractional position: modules must stay sharp wherever the
        // badge lands on the pixel grid.
        QRBadge { x: 10.3; y: 7.6 }
    }

    TestCase {
        name: "QRBadge"
        when: windowShown

        // A grab of `item` as drawn, in device pixels.
        function grabbed(item, name) {
            waitForRendering(item)
            const path = grabs.grab(item, name + ".png")
            // The run's device-pixel ratio took effect (1.5 in the
            // fractional run).
            compare(grabs.ratio(path), grabs.requestedRatio())
            return path
        }

        function test_decodesToTheLinkAtBothSizes_data() {
            return [{ tag: "pairing card", frame: 176 }, { tag: "wizard", frame: 190 }]
        }

        function test_decodesToTheLinkAtBothSizes(data) {
            fake.apply({ invite: { expiresIn: 120 } })
            verify(fake.inviteLink.startsWith("halvorine://pair/"))
            const badge = createTemporaryObject(badgeComponent, root,
                                                { value: fake.inviteLink, width: data.frame, height: data.frame })
            verify(badge.encoded)
            compare(badge.Accessible.name, L("Pairing QR code. Scan it with your iPhone."))
            const image = grabbed(badge, "badge-" + data.frame)
            compare(grabs.decode(image), fake.inviteLink)

            // The code fills the frame minus 14 on each side: its finder
            // patterns' outer corners are black, the plate just outside white.
            const inner = data.frame - 14
            compare(grabs.pixel(image, 14.5, 14.5), "#000000")
            compare(grabs.pixel(image, inner - 0.5, 14.5), "#000000")
            compare(grabs.pixel(image, 14.5, inner - 0.5), "#000000")
            compare(grabs.pixel(image, 13, 20), "#ffffff")
            compare(grabs.pixel(image, inner + 1, 20), "#ffffff")
        }

        function test_modulesStayPureBlackAndWhite() {
            fake.apply({ invite: { expiresIn: 120 } })
            const badge = createTemporaryObject(badgeComponent, root,
                                                { value: fake.inviteLink, width: 176, height: 176 })
            const image = grabbed(badge, "pure")
            // The code's edge pixels may be shared with the plate's white.
            compare(grabs.greyPixels(image, Qt.rect(15, 15, 146, 146)), 0)
        }

        function test_textTooLongForACodeShowsTheWarning() {
            const badge = createTemporaryObject(badgeComponent, root,
                                                { value: "a".repeat(5000), width: 176, height: 176 })
            verify(!badge.encoded)
            compare(badge.Accessible.name, L("Pairing QR code. Scan it with your iPhone."))
            // No white plate: the middle shows the window, not the code.
            const image = grabbed(badge, "warning")
            compare(grabs.pixel(image, 20, 20), "#808080")
            const warning = findChild(badge, "warning")
            verify(warning !== null && warning.visible)
            compare(warning.name, "exclamationmark.triangle")
        }
    }
}
