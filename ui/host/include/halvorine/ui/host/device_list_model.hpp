#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <vector>

namespace halvorine::ui {

// The paired devices as rows keyed by device id. Each new list from the
// controller is applied as the smallest set of row changes, so a row whose
// device stays keeps its delegate (and whatever is open on it, such as its
// menu) while names, roles and connections change around it.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    // The controller's list: [{id, name, isController, connected}].
    Q_PROPERTY(QVariantList devices READ devices WRITE setDevices NOTIFY devicesChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY devicesChanged)

  public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IsControllerRole, ConnectedRole };

    using QAbstractListModel::QAbstractListModel;

    QVariantList devices() const { return devices_; }
    void setDevices(const QVariantList& devices);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  Q_SIGNALS:
    void devicesChanged();

  private:
    struct Row {
        QString id;
        QString name;
        bool isController = false;
        bool connected = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    static Row rowOf(const QVariant& device);
    int indexOf(const QString& id, int from) const;

    QVariantList devices_;
    std::vector<Row> rows_;
};

} // namespace halvorine::ui
