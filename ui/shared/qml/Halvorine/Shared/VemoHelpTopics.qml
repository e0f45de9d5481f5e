import QtQuick
import Halvorine.Shared

// A list of help topics that open and close in place. It has no container
// of its own: placed in a column, each topic is one of that column's items,
// and the column's spacing is the space between topics.
// Which topics are open is the list's own state, kept in its model by topic
// id: seeded once from `initiallyExpanded`, then changed only by the
// headers. A parent that rebuilds its topics and its initial set leaves
// them as the user left them.
Repeater {
    id: list

    property var topics: []
    property var initiallyExpanded: []
    property bool reduceMotion: Accessibility.reduceMotion
    readonly property VemoHelpTopicsModel rows: VemoHelpTopicsModel {
        topics: list.topics
        initiallyExpanded: list.initiallyExpanded
    }

    model: rows
    delegate: VemoHelpDisclosure {
        reduceMotion: list.reduceMotion
        onToggled: list.rows.setExpanded(topicId, !expanded)
    }
}
