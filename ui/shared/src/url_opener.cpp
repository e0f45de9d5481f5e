#include "halvorine/ui/shared/url_opener.hpp"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace halvorine::ui {

namespace {
Q_LOGGING_CATEGORY(links, "halvorine.ui.links")
}

void DesktopUrlOpener::open(const QUrl& url) {
    // Nothing to show the user beyond the link that did not open: the
    // desktop has no browser, or refused.
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(links) << "could not open" << url.toString();
    }
}

} // namespace halvorine::ui
