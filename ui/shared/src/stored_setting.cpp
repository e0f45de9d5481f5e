#include "halvorine/ui/shared/stored_setting.hpp"

#include "halvorine/ui/shared/shared_look.hpp"

#include <QQmlEngine>

namespace halvorine::ui {

void StoredSetting::setSettings(UiSettings* settings) {
    if (settings == settings_) {
        return;
    }
    watch(settings);
    Q_EMIT settingsChanged();
    Q_EMIT valueChanged();
}

void StoredSetting::setKey(const QString& key) {
    if (key == key_) {
        return;
    }
    key_ = key;
    Q_EMIT keyChanged();
    Q_EMIT valueChanged();
}

void StoredSetting::setFallback(const QVariant& fallback) {
    if (fallback == fallback_) {
        return;
    }
    fallback_ = fallback;
    Q_EMIT fallbackChanged();
    if (settings_ == nullptr || !settings_->value(key_).isValid()) {
        Q_EMIT valueChanged();
    }
}

QVariant StoredSetting::value() const {
    if (settings_ == nullptr) {
        return fallback_;
    }
    const QVariant stored = settings_->value(key_);
    return stored.isValid() ? stored : fallback_;
}

void StoredSetting::setValue(const QVariant& value) {
    if (settings_ == nullptr || key_.isEmpty()) {
        qWarning("StoredSetting: nowhere to store %s", qPrintable(key_));
        return;
    }
    // The settings signal the change; the connection below passes it on.
    settings_->setValue(key_, value);
}

void StoredSetting::componentComplete() {
    if (settings_ != nullptr) {
        return;
    }
    if (SharedLook* look = SharedLook::of(qmlEngine(this))) {
        watch(&look->settings());
        Q_EMIT settingsChanged();
        Q_EMIT valueChanged();
    }
}

void StoredSetting::watch(UiSettings* settings) {
    disconnect(watching_);
    settings_ = settings;
    if (settings != nullptr) {
        watching_ = connect(settings, &UiSettings::valueChanged, this, [this](const QString& key) {
            if (key == key_) {
                Q_EMIT valueChanged();
            }
        });
    }
}

} // namespace halvorine::ui
