import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The connection and the keyboard help lists, every topic closed or every
// topic open.
Rectangle {
    id: scene
    property var variants: ["connection-closed", "connection-open", "keyboard-closed", "keyboard-open"]
    property string variant: "connection-closed"
    readonly property bool keyboard: variant.startsWith("keyboard")
    readonly property bool open: variant.endsWith("open")
    readonly property var topics: keyboard ? HelpCatalogue.keyboardTopics() : HelpCatalogue.connectionTopics()

    width: 540
    height: list.implicitHeight + 48
    color: VemoTheme.canvas

    ColumnLayout {
        id: list
        x: 24
        y: 24
        width: scene.width - 48
        spacing: 20
        VemoHelpTopics {
            topics: scene.topics
            initiallyExpanded: scene.open ? scene.topics.map(topic => topic.id) : []
        }
    }
}
