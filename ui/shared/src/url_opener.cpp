#include "halvorine/ui/shared/url_opener.hpp"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace halvorine::ui {

namespace {
Q_LOGGING_CATEGORY(links, "halvorine.ui.links")
}

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(links) << "could not open" << url.toString();
        return false;
    }
    return true;
}

} // namespace halvorine::ui
