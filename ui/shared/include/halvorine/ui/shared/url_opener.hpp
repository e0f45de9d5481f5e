#pragma once

#include <QUrl>

namespace halvorine::ui {

// Hands a web address to the user's browser. The views reach the browser
// only through this port, so tests and the gallery put a recorder in its
// place and never start one.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // False when nothing took the address: the desktop has no browser, or
    // refused.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's own way: the default browser for web addresses.
class DesktopUrlOpener final : public UrlOpener {
  public:
    bool open(const QUrl& url) override;
};

} // namespace halvorine::ui
