import QtQuick
import Halvorine.Shared

// The remote keyboard and trackpad help: three topics, all closed at first.
VemoHelpTopics {
    topics: HelpCatalogue.keyboardTopics()
}
