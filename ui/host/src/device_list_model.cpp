#include "halvorine/ui/host/device_list_model.hpp"

#include <QVariantMap>
#include <algorithm>

namespace halvorine::ui {

DeviceListModel::Row DeviceListModel::rowOf(const QVariant& device) {
    const QVariantMap map = device.toMap();
    return Row{
        .id = map.value(QStringLiteral("id")).toString(),
        .name = map.value(QStringLiteral("name")).toString(),
        .isController = map.value(QStringLiteral("isController")).toBool(),
        .connected = map.value(QStringLiteral("connected")).toBool(),
    };
}

int DeviceListModel::indexOf(const QString& id, int from) const {
    for (int i = from; i < int(rows_.size()); ++i) {
        if (rows_[std::size_t(i)].id == id) {
            return i;
        }
    }
    return -1;
}

void DeviceListModel::setDevices(const QVariantList& devices) {
    if (devices == devices_) {
        return;
    }
    devices_ = devices;
    std::vector<Row> next;
    next.reserve(std::size_t(devices.size()));
    for (const QVariant& device : devices) {
        next.push_back(rowOf(device));
    }
    // Rows whose device is gone leave first, from the end so indexes hold.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        const QString& id = rows_[std::size_t(i)].id;
        if (std::none_of(next.begin(), next.end(), [&](const Row& row) { return row.id == id; })) {
            beginRemoveRows({}, i, i);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
        }
    }
    // Then each position takes its device: kept in place, moved up from
    // further down, or inserted new.
    for (int i = 0; i < int(next.size()); ++i) {
        const Row& wanted = next[std::size_t(i)];
        const int at = indexOf(wanted.id, i);
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, wanted);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            Row moved = std::move(rows_[std::size_t(at)]);
            rows_.erase(rows_.begin() + at);
            rows_.insert(rows_.begin() + i, std::move(moved));
            endMoveRows();
        }
        if (!(rows_[std::size_t(i)] == wanted)) {
            rows_[std::size_t(i)] = wanted;
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    Q_EMIT devicesChanged();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) {
        return {};
    }
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsControllerRole:
        return row.isController;
    case ConnectedRole:
        return row.connected;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {
        {IdRole, "deviceId"},
        {NameRole, "name"},
        {IsControllerRole, "isController"},
        {ConnectedRole, "connected"},
    };
}

} // namespace halvorine::ui
