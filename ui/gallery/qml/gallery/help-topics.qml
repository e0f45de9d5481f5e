import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The connection and the keyboard help lists, every topic closed, and every
// topic open a few at a time (a screen's height each).
Rectangle {
    id: scene
    readonly property var parts: ({
            "connection-closed": null,
            "connection-open-1": ["install", "permissions", "first"],
            "connection-open-2": ["display", "audio", "microphone"],
            "connection-open-3": ["phones", "wake"],
            "connection-open-4": ["remote", "trouble"],
            "keyboard-closed": null,
            "keyboard-open-1": ["keyboard", "trackpad"],
            "keyboard-open-2": ["function"]
        })
    property var variants: Object.keys(parts)
    property string variant: "connection-closed"
    readonly property var chosen: parts[variant]
    readonly property var topics: {
        const all = variant.startsWith("keyboard") ? HelpCatalogue.keyboardTopics() : HelpCatalogue.connectionTopics()
        return chosen === null ? all : all.filter(topic => chosen.includes(topic.id))
    }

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
            initiallyExpanded: scene.chosen === null ? [] : scene.chosen
        }
    }
}
