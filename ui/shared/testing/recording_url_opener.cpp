#include "recording_url_opener.hpp"

namespace halvorine::ui {

void RecordingUrlOpener::open(const QUrl& url) {
    opened_.append(url.toString());
    Q_EMIT openedChanged();
}

void RecordingUrlOpener::clear() {
    opened_.clear();
    Q_EMIT openedChanged();
}

} // namespace halvorine::ui
