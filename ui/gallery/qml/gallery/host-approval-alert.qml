import QtQuick
import Halvorine.Shared
import Halvorine.Host
import Halvorine.Host.Testing

// The re-pairing question as the application puts it up: its presenter makes
// the alert's window, which is what the gallery draws. An everyday name, one
// of the longest a phone may send, a Korean one, and one with markup that
// must show as it is.
Item {
    id: scene
    property var variants: ["name", "long", "korean", "markup"]
    property string variant: "name"
    readonly property var names: ({
            "name": "Jisoo's iPhone",
            "long": "The iPhone that sits on the desk by the window in the studio",
            "korean": "지수의 iPhone 15 Pro",
            "markup": "<b>x</b> & <img src=q> with a name that runs on for a while"
        })
    readonly property var grabWindow: alert.window

    width: 120
    height: 40

    FakeHostController {
        id: fake
    }
    RegistrationApprovalAlert {
        id: alert
        host: fake
    }
    Component.onCompleted: fake.apply({ approval: { name: scene.names[scene.variant] } })
}
