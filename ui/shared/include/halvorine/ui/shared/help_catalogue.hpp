#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace halvorine::ui {

// The help catalogues for QML, as the singleton HelpCatalogue. Each call
// builds its topics anew in the language that L gives now.
class HelpCatalogue : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The connection topics that `topicIDs` names, in catalogue order; all
    // ten when it is undefined or null.
    Q_INVOKABLE QVariantList connectionTopics(const QVariant& topicIDs = {}) const;
    Q_INVOKABLE QStringList connectionInitiallyExpanded(bool expandFirst) const;
    Q_INVOKABLE QVariantList keyboardTopics() const;
};

} // namespace halvorine::ui
