#pragma once

#include "halvorine/ui/shared/url_opener.hpp"

#include <QObject>
#include <QStringList>

namespace halvorine::ui {

// Keeps every address it is asked to open instead of starting a browser.
// QML tests read `opened`; with `refuse` set it opens nothing, as a desktop
// without a browser.
class RecordingUrlOpener final : public QObject, public UrlOpener {
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(bool refuse MEMBER refuse)

  public:
    using QObject::QObject;

    bool open(const QUrl& url) override;
    QStringList opened() const { return opened_; }
    // Forgets the addresses and opens again.
    Q_INVOKABLE void clear();

    bool refuse = false;

  Q_SIGNALS:
    void openedChanged();

  private:
    QStringList opened_;
};

} // namespace halvorine::ui
