#pragma once

#include "halvorine/ui/shared/ui_settings.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>

namespace halvorine::ui {

// One stored setting as a two-way value for QML: `value` reads the stored
// value (or `fallback` when nothing is stored) and follows every change made
// anywhere; writing it stores, also when the value is already stored, so a
// choice made again is written again. Without `settings` it uses the
// engine's own (the `Settings` singleton).
class StoredSetting : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(halvorine::ui::UiSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

  public:
    using QObject::QObject;

    UiSettings* settings() const { return settings_; }
    void setSettings(UiSettings* settings);
    QString key() const { return key_; }
    void setKey(const QString& key);
    QVariant fallback() const { return fallback_; }
    void setFallback(const QVariant& fallback);

    QVariant value() const;
    void setValue(const QVariant& value);

    void classBegin() override {}
    void componentComplete() override;

  Q_SIGNALS:
    void settingsChanged();
    void keyChanged();
    void fallbackChanged();
    void valueChanged();

  private:
    void watch(UiSettings* settings);

    QPointer<UiSettings> settings_;
    QString key_;
    QVariant fallback_;
    QMetaObject::Connection watching_;
};

} // namespace halvorine::ui
