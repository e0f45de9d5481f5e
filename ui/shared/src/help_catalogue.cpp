#include "halvorine/ui/shared/help_catalogue.hpp"

#include "halvorine/ui/shared/vemo_help_catalogue.hpp"

namespace halvorine::ui {

QVariantList HelpCatalogue::connectionTopics(const QVariant& topicIDs) const {
    std::optional<QSet<QString>> ids;
    if (topicIDs.isValid() && !topicIDs.isNull()) {
        const QStringList list = topicIDs.toStringList();
        ids = QSet<QString>(list.begin(), list.end());
    }
    return toVariantList(chosenTopics(connectionHelpTopics(), ids));
}

QStringList HelpCatalogue::connectionInitiallyExpanded(bool expandFirst) const {
    return halvorine::ui::connectionInitiallyExpanded(expandFirst);
}

QVariantList HelpCatalogue::keyboardTopics() const {
    return toVariantList(keyboardHelpTopics());
}

} // namespace halvorine::ui
