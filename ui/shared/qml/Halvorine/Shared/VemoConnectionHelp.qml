import QtQuick
import Halvorine.Shared

// The connection help: the chosen topics of its catalogue in catalogue
// order (all of them when `topicIDs` is left unset), "install" open at first
// when `expandFirst` is set.
VemoHelpTopics {
    property bool expandFirst: false
    property var topicIDs: undefined

    topics: HelpCatalogue.connectionTopics(topicIDs)
    initiallyExpanded: HelpCatalogue.connectionInitiallyExpanded(expandFirst)
}
