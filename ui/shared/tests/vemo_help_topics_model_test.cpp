#include "halvorine/ui/shared/vemo_help_topics_model.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

VemoHelpTopic topic(const char* id, const char* title = "T") {
    return {.id = QString::fromUtf8(id),
            .icon = QStringLiteral("wifi"),
            .title = QString::fromUtf8(title),
            .subtitle = {},
            .steps = {},
            .note = std::nullopt};
}

bool openAt(const VemoHelpTopicsModel& model, int row) {
    return model.data(model.index(row), VemoHelpTopicsModel::ExpandedRole).toBool();
}

// As QML builds it: properties first, then completion.
void build(VemoHelpTopicsModel& model, const QList<VemoHelpTopic>& topics, const QStringList& initial) {
    model.classBegin();
    model.setTopicList(topics);
    model.setInitiallyExpanded(initial);
    model.componentComplete();
}

TEST(VemoHelpTopicsModel, SeedsTheOpenTopicsOnceAndKeepsThemThroughRebuilds) {
    VemoHelpTopicsModel model;
    build(model, {topic("a"), topic("b"), topic("c")}, {"a", "ghost"});
    EXPECT_EQ(model.expanded(), (QStringList{"a", "ghost"}));
    EXPECT_TRUE(openAt(model, 0));
    EXPECT_FALSE(openAt(model, 1));

    model.setExpanded("b", true);
    model.setExpanded("a", false);
    // The parent draws again with another initial set and fresh topics.
    model.setInitiallyExpanded({"c"});
    model.setTopicList({topic("a", "A"), topic("b", "B"), topic("c", "C")});
    EXPECT_EQ(model.expanded(), (QStringList{"b", "ghost"}));
    EXPECT_EQ((std::vector{openAt(model, 0), openAt(model, 1), openAt(model, 2)}),
              (std::vector{false, true, false}));
    EXPECT_EQ(model.data(model.index(1), VemoHelpTopicsModel::TitleRole).toString(), QStringLiteral("B"));

    // Other topics, other order: the rows are new, the open ids stay.
    model.setTopicList({topic("c"), topic("b")});
    EXPECT_TRUE(openAt(model, 1));
    EXPECT_FALSE(openAt(model, 0));
}

// Topics with the same ids in the same order are updated in place, so the
// views drawing them live on; any other change starts the rows afresh.
TEST(VemoHelpTopicsModel, SameIdsUpdateRowsInPlace) {
    VemoHelpTopicsModel model;
    build(model, {topic("a"), topic("b")}, {});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setTopicList({topic("a", "new"), topic("b")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    model.setTopicList({topic("a", "new"), topic("b")});
    EXPECT_EQ(changes.count(), 1) << "nothing changed";
    model.setTopicList({topic("b"), topic("a")});
    EXPECT_EQ(resets.count(), 1);
}

TEST(VemoHelpTopicsModel, OpensAndClosesIndependently) {
    VemoHelpTopicsModel model;
    build(model, {topic("a"), topic("b")}, {});
    QSignalSpy changed(&model, &VemoHelpTopicsModel::expandedChanged);
    model.setExpanded("a", true);
    model.setExpanded("b", true);
    model.setExpanded("b", true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(openAt(model, 0) && openAt(model, 1));
    model.setExpanded("a", false);
    EXPECT_EQ((std::vector{openAt(model, 0), openAt(model, 1)}), (std::vector{false, true}));
}

} // namespace
} // namespace halvorine::ui
