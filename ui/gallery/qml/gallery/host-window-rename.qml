import QtQuick
import Halvorine.Shared
import Halvorine.Host
import Halvorine.Host.Testing

// The rename sheet's content: a name that can be saved, and one too long.
Rectangle {
    id: scene
    property var variants: ["name", "too-long", "unpair"]
    property string variant
    width: 340
    height: scene.variant === "unpair" ? alert.implicitHeight : rename.implicitHeight
    color: VemoTheme.canvas

    FakeHostController { id: fake }

    HostViewState {
        id: mainView
        controller: fake
        Component.onCompleted: {
            beginRename(fake.deviceID(1), scene.variant === "too-long" ? "Mina’s iPhone " + "x".repeat(50)
                                                                       : "Mina’s iPhone")
            beginUnpair(fake.deviceID(1))
        }
    }

    HostRenameSheet {
        id: rename
        visible: scene.variant !== "unpair"
        view: mainView
    }
    HostUnpairAlert {
        id: alert
        visible: scene.variant === "unpair"
        view: mainView
    }
}
