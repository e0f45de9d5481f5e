#pragma once

#include "halvorine/ui/shared/url_opener.hpp"

#include <QObject>
#include <QStringList>

namespace halvorine::ui {

// Keeps every address it is asked to open instead of starting a browser.
// QML tests read `opened`.
class RecordingUrlOpener final : public QObject, public UrlOpener {
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)

  public:
    using QObject::QObject;

    void open(const QUrl& url) override;
    QStringList opened() const { return opened_; }
    Q_INVOKABLE void clear();

  Q_SIGNALS:
    void openedChanged();

  private:
    QStringList opened_;
};

} // namespace halvorine::ui
