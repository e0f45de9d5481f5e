#include "halvorine/ui/host/device_list_model.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

QVariantMap device(const char* id, const char* name, bool controller = false, bool connected = false) {
    return {{QStringLiteral("id"), QString::fromUtf8(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("isController"), controller},
            {QStringLiteral("connected"), connected}};
}

QStringList ids(const DeviceListModel& model) {
    QStringList list;
    for (int i = 0; i < model.rowCount(); ++i) {
        list << model.data(model.index(i), DeviceListModel::IdRole).toString();
    }
    return list;
}

} // namespace

TEST(DeviceListModel, RowsFollowTheListAndKeepTheirIdentity) {
    DeviceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setDevices({device("a", "A", true), device("b", "B"), device("c", "C")});
    ASSERT_EQ(ids(model), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    const QPersistentModelIndex b(model.index(1)), c(model.index(2));

    struct Step {
        const char* name;
        QVariantList devices;
        QStringList ids;
    };
    const Step steps[] = {
        {"b renamed, connected and made the controller",
         {device("a", "A"), device("b", "Bee", true, true), device("c", "C")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"a unpaired",
         {device("b", "Bee", true, true), device("c", "C")},
         {QStringLiteral("b"), QStringLiteral("c")}},
        {"d paired last",
         {device("b", "Bee", true, true), device("c", "C"), device("d", "D")},
         {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"order changed",
         {device("c", "C"), device("d", "D"), device("b", "Bee", true)},
         {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("b")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        model.setDevices(step.devices);
        EXPECT_EQ(ids(model), step.ids);
        // Rows of devices that stay are the same rows, wherever they went.
        EXPECT_EQ(b.data(DeviceListModel::IdRole).toString(), QStringLiteral("b"));
        EXPECT_EQ(c.data(DeviceListModel::IdRole).toString(), QStringLiteral("c"));
    }
    EXPECT_EQ(b.data(DeviceListModel::NameRole).toString(), QStringLiteral("Bee"));
    EXPECT_FALSE(b.data(DeviceListModel::ConnectedRole).toBool());
}

TEST(DeviceListModel, AChangedDeviceIsOneChangedRowNotARemovalAndInsertion) {
    DeviceListModel model;
    model.setDevices({device("a", "A", true), device("b", "B")});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setDevices({device("a", "A", true), device("b", "B", false, true)});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(removed.count() + inserted.count(), 0);
    // The same list again changes nothing.
    model.setDevices({device("a", "A", true), device("b", "B", false, true)});
    EXPECT_EQ(changed.count(), 1);
    model.setDevices({});
    EXPECT_EQ(model.rowCount(), 0);
}
