import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 360
    height: 240

    Component {
        id: infoComponent
        VemoVersionInfo {
            width: 320
        }
    }

    TestCase {
        name: "VemoVersionInfo"
        when: windowShown

        function init() {
            testUrls.clear()
            VersionInformation.information = { version: "2.1", build: "45" }
        }

        function test_versionLineIsOneElement() {
            const info = createTemporaryObject(infoComponent, root)
            const row = findChild(info, "version-row")
            const value = findChild(info, "version-value")
            compare(value.text, "2.1 (45)")
            compare(row.Accessible.name, L("Version") + " 2.1 (45)")
            VersionInformation.information = { version: "2.1", build: 45 }
            compare(value.text, "2.1 (\u2014)")
        }

        function test_linksOpenTheirPageInTheUsersLanguage_data() {
            return [
                { tag: "privacy", document: "privacy", title: L("Privacy Policy") },
                { tag: "terms", document: "terms", title: L("Terms of Use") },
            ]
        }

        function test_linksOpenTheirPageInTheUsersLanguage(data) {
            const info = createTemporaryObject(infoComponent, root)
            const link = findChild(info, "legal-" + data.document)
            verify(link)
            compare(link.width, 320)
            verify(link.height >= 44)
            compare(link.Accessible.name, data.title)
            compare(link.Accessible.description, L("Opens in your browser"))
            mouseClick(link)
            const page = testLanguage === "ko" ? "https://halvorine.app/" + data.document + "/?lang=ko"
                                               : "https://halvorine.app/en/" + data.document + "/?lang=en"
            compare(testUrls.opened, [page])

            link.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(testUrls.opened, [page, page])
        }

        function test_linksFollowTheVersionLineInOrder() {
            const info = createTemporaryObject(infoComponent, root)
            waitForRendering(info)
            const row = findChild(info, "version-row")
            const privacy = findChild(info, "legal-privacy")
            const terms = findChild(info, "legal-terms")
            const top = item => item.mapToItem(info, 0, 0).y
            verify(top(row) < top(privacy))
            verify(top(privacy) + privacy.height <= top(terms))
        }

        // A desktop without a browser: the click is not lost in silence;
        // the link's own place says so and gives the address to visit.
        function test_aLinkWithoutABrowserSaysSoUnderIt_data() {
            return [{ tag: "privacy", document: "privacy", other: "terms" },
                    { tag: "terms", document: "terms", other: "privacy" }]
        }

        function test_aLinkWithoutABrowserSaysSoUnderIt(data) {
            const info = createTemporaryObject(infoComponent, root)
            const link = findChild(info, "legal-" + data.document)
            const issue = findChild(info, "legal-" + data.document + "-issue")
            verify(issue)
            verify(!issue.visible)
            testUrls.refuse = true
            mouseClick(link)
            waitForRendering(info)
            verify(issue.visible)
            verify(!findChild(info, "legal-" + data.other + "-issue").visible)
            const address = VersionInformation.legalUrl(data.document)
            compare(findChild(issue, "issueText").text,
                    L("Could not open a web browser. The page is at %@", [address]))
            verify(findChild(issue, "issueText").text.indexOf(address) >= 0)
            const linkBottom = link.mapToItem(info, 0, link.height).y
            const issueTop = issue.mapToItem(info, 0, 0).y
            verify(issueTop >= linkBottom && issueTop - linkBottom < 8, linkBottom + " / " + issueTop)
            verify(issue.mapToItem(info, issue.width, 0).x <= info.width)

            testUrls.refuse = false
            link.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(testUrls.opened.length, 1)
            verify(!issue.visible)
        }

        function test_arrowIsDimmerThanTheTitle() {
            testSettings.setValue("vemoAppearance", "light")
            const info = createTemporaryObject(infoComponent, root)
            const link = findChild(info, "legal-privacy")
            waitForRendering(info)
            // grabImage places an item by its position in its parent: grab
            // the block, whose parent is the window's root, and find the
            // link in it.
            const image = grabImage(info)
            const top = Math.round(link.mapToItem(info, 0, 0).y)
            // Darkest pixel of the title's half and of the arrow's corner.
            function darkest(x0, x1) {
                let least = 255
                for (let x = x0; x < x1; ++x)
                    for (let y = top; y < top + link.height; ++y)
                        least = Math.min(least, image.red(x, y))
                return least
            }
            const title = darkest(0, 80)
            const arrow = darkest(link.width - 20, link.width)
            verify(title < 80, "title " + title)
            verify(arrow > title + 40 && arrow < 200, "arrow " + arrow)
        }
    }
}
