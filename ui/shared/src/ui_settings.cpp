#include "halvorine/ui/shared/ui_settings.hpp"

namespace halvorine::ui {

bool UiSettings::boolValue(const QString& key, bool fallback) const {
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : fallback;
}

QString UiSettings::textValue(const QString& key, const QString& fallback) const {
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : fallback;
}

QVariant MemoryUiSettings::value(const QString& key) const {
    return values_.value(key);
}

void MemoryUiSettings::setValue(const QString& key, const QVariant& value) {
    values_.insert(key, value);
    Q_EMIT valueChanged(key);
}

void MemoryUiSettings::remove(const QString& key) {
    if (values_.remove(key) > 0) {
        Q_EMIT valueChanged(key);
    }
}

} // namespace halvorine::ui
