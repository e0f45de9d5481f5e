#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <optional>

namespace halvorine::ui {

// One numbered step of a help topic. The texts are finished: whoever builds
// the step has already looked them up.
struct VemoHelpStep {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)

  public:
    QString icon; // symbol name
    QString title;
    QString detail;

    friend bool operator==(const VemoHelpStep&, const VemoHelpStep&) = default;
};

// A help topic: a header that unfolds into its steps and an optional note.
// `id` is never shown; it names the topic's row and its open state.
struct VemoHelpTopic {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QVariantList steps READ stepList CONSTANT)
    Q_PROPERTY(bool hasNote READ hasNote CONSTANT)
    Q_PROPERTY(QString note READ noteText CONSTANT)

  public:
    QString id;
    QString icon;
    QString title;
    QString subtitle;
    QList<VemoHelpStep> steps;
    std::optional<QString> note;

    QVariantList stepList() const;
    bool hasNote() const { return note.has_value(); }
    QString noteText() const { return note.value_or(QString()); }

    friend bool operator==(const VemoHelpTopic&, const VemoHelpTopic&) = default;
};

// Topics for QML, and back: QML hands lists of topics around as variants.
QVariantList toVariantList(const QList<VemoHelpTopic>& topics);
QList<VemoHelpTopic> topicsFromVariant(const QVariant& value);

} // namespace halvorine::ui

Q_DECLARE_METATYPE(halvorine::ui::VemoHelpStep)
Q_DECLARE_METATYPE(halvorine::ui::VemoHelpTopic)
