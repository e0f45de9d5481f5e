#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

namespace halvorine::ui {

// The stored settings as the windows see them: typed values that tell
// "absent" (an invalid QVariant) from "stored", and a signal for every change
// so that every open window follows a choice made in any other.
class UiSettings : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // An invalid QVariant when nothing is stored under `key`.
    Q_INVOKABLE virtual QVariant value(const QString& key) const = 0;
    Q_INVOKABLE virtual void setValue(const QString& key, const QVariant& value) = 0;

    // A stored Boolean, or `fallback` when absent or not a Boolean.
    Q_INVOKABLE bool boolValue(const QString& key, bool fallback) const;
    // A stored text, or `fallback` when absent or not a text.
    Q_INVOKABLE QString textValue(const QString& key, const QString& fallback) const;

  Q_SIGNALS:
    void valueChanged(const QString& key);
};

// Settings kept for the life of the process: the gallery, the tests, and a
// window that runs without a settings file.
class MemoryUiSettings final : public UiSettings {
    Q_OBJECT
  public:
    using UiSettings::UiSettings;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    Q_INVOKABLE void remove(const QString& key);

  private:
    QHash<QString, QVariant> values_;
};

} // namespace halvorine::ui
