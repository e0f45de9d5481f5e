#include "halvorine/ui/host/host_controller_settings.hpp"

#include "halvorine/engine/ports/settings_store.hpp"

#include <QMetaObject>
#include <QThread>
#include <string>

namespace halvorine::ui {

StoreUiSettings::StoreUiSettings(std::shared_ptr<SettingsStore> store, QObject* parent)
    : UiSettings(parent), store_(std::move(store)) {
    // The store waits for a call on another thread before removeObserver
    // returns, so `this` is alive for every call that reaches here.
    observer_ = store_->addObserver([this](const std::string& key) {
        const QString changed = QString::fromStdString(key);
        if (QThread::currentThread() == thread()) {
            Q_EMIT valueChanged(changed);
        } else {
            QMetaObject::invokeMethod(
                this, [this, changed] { Q_EMIT valueChanged(changed); }, Qt::QueuedConnection);
        }
    });
}

StoreUiSettings::~StoreUiSettings() {
    store_->removeObserver(observer_);
}

QVariant StoreUiSettings::value(const QString& key) const {
    const auto stored = store_->value(key.toStdString());
    if (!stored) {
        return {};
    }
    if (const bool* flag = std::get_if<bool>(&*stored)) {
        return *flag;
    }
    if (const double* number = std::get_if<double>(&*stored)) {
        return *number;
    }
    return QString::fromStdString(std::get<std::string>(*stored));
}

void StoreUiSettings::setValue(const QString& key, const QVariant& value) {
    const std::string name = key.toStdString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        store_->set(name, value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        store_->set(name, value.toDouble());
        return;
    case QMetaType::QString:
        store_->set(name, value.toString().toStdString());
        return;
    default:
        return;
    }
}

} // namespace halvorine::ui
