#pragma once

#include "halvorine/ui/shared/vemo_help_topic.hpp"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>

namespace halvorine::ui {

// The rows of a help topic list and the one piece of state the list owns:
// which topics are open. The open set is seeded from `initiallyExpanded`
// once, when the list is first completed, and from then on changes only
// through `setExpanded`. A parent that builds its topics and its initial set
// again (every redraw does) hands in new values; the open set stays, and as
// long as the ids keep their order the rows are updated in place, so the
// delegates that draw them are not recreated either.
class VemoHelpTopicsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant topics READ topics WRITE setTopics NOTIFY topicsChanged)
    Q_PROPERTY(QStringList initiallyExpanded READ initiallyExpanded WRITE setInitiallyExpanded NOTIFY
                   initiallyExpandedChanged)
    Q_PROPERTY(QStringList expanded READ expanded NOTIFY expandedChanged)

  public:
    enum Role {
        TopicIdRole = Qt::UserRole + 1,
        IconRole,
        TitleRole,
        SubtitleRole,
        StepsRole,
        HasNoteRole,
        NoteRole,
        ExpandedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    QVariant topics() const { return toVariantList(topics_); }
    void setTopics(const QVariant& topics);
    void setTopicList(const QList<VemoHelpTopic>& topics);

    QStringList initiallyExpanded() const { return initiallyExpanded_; }
    void setInitiallyExpanded(const QStringList& ids);

    // The open ids, sorted. Ids that match no topic stay in the set; they
    // open nothing.
    QStringList expanded() const;
    Q_INVOKABLE void setExpanded(const QString& id, bool open);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

  Q_SIGNALS:
    void topicsChanged();
    void initiallyExpandedChanged();
    void expandedChanged();

  private:
    QList<VemoHelpTopic> topics_;
    QStringList initiallyExpanded_;
    QSet<QString> expanded_;
    bool seeded_ = false;
};

} // namespace halvorine::ui
