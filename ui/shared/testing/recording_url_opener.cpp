#include "recording_url_opener.hpp"

namespace halvorine::ui {

bool RecordingUrlOpener::open(const QUrl& url) {
    if (refuse) {
        return false;
    }
    opened_.append(url.toString());
    Q_EMIT openedChanged();
    return true;
}

void RecordingUrlOpener::clear() {
    refuse = false;
    opened_.clear();
    Q_EMIT openedChanged();
}

} // namespace halvorine::ui
