#include "halvorine/ui/shared/vemo_help_topics_model.hpp"

#include <algorithm>

namespace halvorine::ui {

namespace {

bool sameIds(const QList<VemoHelpTopic>& a, const QList<VemoHelpTopic>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const VemoHelpTopic& x, const VemoHelpTopic& y) { return x.id == y.id; });
}

} // namespace

void VemoHelpTopicsModel::setTopics(const QVariant& topics) {
    setTopicList(topicsFromVariant(topics));
}

void VemoHelpTopicsModel::setTopicList(const QList<VemoHelpTopic>& topics) {
    if (topics == topics_) {
        return;
    }
    if (sameIds(topics, topics_)) {
        topics_ = topics;
        Q_EMIT dataChanged(index(0), index(int(topics_.size()) - 1));
    } else {
        beginResetModel();
        topics_ = topics;
        endResetModel();
    }
    Q_EMIT topicsChanged();
}

void VemoHelpTopicsModel::setInitiallyExpanded(const QStringList& ids) {
    if (ids == initiallyExpanded_) {
        return;
    }
    initiallyExpanded_ = ids;
    Q_EMIT initiallyExpandedChanged();
    // Only the first value counts; until the list is complete the last one
    // written is that first value.
    if (!seeded_) {
        expanded_ = QSet<QString>(ids.begin(), ids.end());
        Q_EMIT expandedChanged();
    }
}

QStringList VemoHelpTopicsModel::expanded() const {
    QStringList ids(expanded_.begin(), expanded_.end());
    ids.sort();
    return ids;
}

void VemoHelpTopicsModel::setExpanded(const QString& id, bool open) {
    if (expanded_.contains(id) == open) {
        return;
    }
    if (open) {
        expanded_.insert(id);
    } else {
        expanded_.remove(id);
    }
    for (int row = 0; row < topics_.size(); ++row) {
        if (topics_[row].id == id) {
            Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
        }
    }
    Q_EMIT expandedChanged();
}

void VemoHelpTopicsModel::componentComplete() {
    seeded_ = true;
}

int VemoHelpTopicsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(topics_.size());
}

QVariant VemoHelpTopicsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const VemoHelpTopic& topic = topics_[index.row()];
    switch (role) {
    case TopicIdRole:
        return topic.id;
    case IconRole:
        return topic.icon;
    case TitleRole:
        return topic.title;
    case SubtitleRole:
        return topic.subtitle;
    case StepsRole:
        return topic.stepList();
    case HasNoteRole:
        return topic.hasNote();
    case NoteRole:
        return topic.noteText();
    case ExpandedRole:
        return expanded_.contains(topic.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> VemoHelpTopicsModel::roleNames() const {
    return {
        {TopicIdRole, "topicId"}, {IconRole, "icon"},       {TitleRole, "title"}, {SubtitleRole, "subtitle"},
        {StepsRole, "steps"},     {HasNoteRole, "hasNote"}, {NoteRole, "note"},   {ExpandedRole, "expanded"},
    };
}

} // namespace halvorine::ui
