#include "halvorine/ui/shared/vemo_help_topic.hpp"

#include <QVariantMap>

namespace halvorine::ui {

namespace {

// A topic written in QML as a plain object: { id, icon, title, subtitle,
// steps: [{ icon, title, detail }], note }, the note left out (or null) for
// none.
VemoHelpTopic topicFromMap(const QVariantMap& map) {
    VemoHelpTopic topic{.id = map.value(QStringLiteral("id")).toString(),
                        .icon = map.value(QStringLiteral("icon")).toString(),
                        .title = map.value(QStringLiteral("title")).toString(),
                        .subtitle = map.value(QStringLiteral("subtitle")).toString(),
                        .steps = {},
                        .note = std::nullopt};
    for (const QVariant& entry : map.value(QStringLiteral("steps")).toList()) {
        if (entry.metaType() == QMetaType::fromType<VemoHelpStep>()) {
            topic.steps.append(entry.value<VemoHelpStep>());
            continue;
        }
        const QVariantMap step = entry.toMap();
        topic.steps.append({.icon = step.value(QStringLiteral("icon")).toString(),
                            .title = step.value(QStringLiteral("title")).toString(),
                            .detail = step.value(QStringLiteral("detail")).toString()});
    }
    const QVariant note = map.value(QStringLiteral("note"));
    if (note.isValid() && !note.isNull()) {
        topic.note = note.toString();
    }
    return topic;
}

} // namespace

QVariantList VemoHelpTopic::stepList() const {
    QVariantList list;
    list.reserve(steps.size());
    for (const VemoHelpStep& step : steps) {
        list.append(QVariant::fromValue(step));
    }
    return list;
}

QVariantList toVariantList(const QList<VemoHelpTopic>& topics) {
    QVariantList list;
    list.reserve(topics.size());
    for (const VemoHelpTopic& topic : topics) {
        list.append(QVariant::fromValue(topic));
    }
    return list;
}

QList<VemoHelpTopic> topicsFromVariant(const QVariant& value) {
    QList<VemoHelpTopic> topics;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType() == QMetaType::fromType<VemoHelpTopic>()) {
            topics.append(entry.value<VemoHelpTopic>());
        } else {
            topics.append(topicFromMap(entry.toMap()));
        }
    }
    return topics;
}

} // namespace halvorine::ui
