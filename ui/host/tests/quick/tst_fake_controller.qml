import QtQuick
import QtTest
import Halvorine.Host.Testing

Item {
    id: root

    FakeHostController { id: fake }

    TestCase {
        name: "FakeHostController"

        function test_completionsWaitForTheTest() {
            let done = 0
            fake.start(function () { done += 1 })
            compare(fake.calls, ["start"])
            compare(done, 0)
            fake.completeStart()
            compare(done, 1)
            let listed = null
            fake.refreshDisplays(function (ok) { listed = ok })
            fake.completeRefreshDisplays(false)
            compare(listed, false)
        }
    }
}
