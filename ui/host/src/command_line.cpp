#include "halvorine/ui/host/command_line.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/shared/application_info.hpp"

#include <cstdlib>
#include <string_view>
#include <xcb/xcb.h>

namespace halvorine::ui {

namespace {

std::string helpText() {
    return L("Usage: halvorine [options]") + "\n\n  -h, --help     " + L("Show this help and quit.") +
           "\n  -v, --version  " + L("Show the version and quit.") + "\n      --verbose  " +
           L("Also write each phone's video report to standard error.") + "\n";
}

std::string versionText() {
    const QVariantMap information = applicationInformation();
    std::string text = "Halvorine " + information.value(QStringLiteral("version")).toString().toStdString();
    if (information.contains(QStringLiteral("build"))) {
        text += " (" + information.value(QStringLiteral("build")).toString().toStdString() + ")";
    }
    return text + "\n";
}

// The toolkit draws on X unless told to use another platform; only then is
// there a display to look for.
bool displayMissing() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string_view(platform).substr(0, 3) != "xcb") {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool missing = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return missing;
}

} // namespace

bool verboseRequested(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--verbose") {
            return true;
        }
    }
    return false;
}

std::optional<EarlyAnswer> answerBeforeStart(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            return EarlyAnswer{.exitCode = 0, .text = helpText()};
        }
        if (argument == "-v" || argument == "--version") {
            return EarlyAnswer{.exitCode = 0, .text = versionText()};
        }
    }
    if (displayMissing()) {
        return EarlyAnswer{
            .exitCode = 1,
            .text =
                "halvorine: " +
                L("No display to show the window on. Start Halvorine in a desktop session, or set DISPLAY.") +
                "\n",
            .failed = true};
    }
    return std::nullopt;
}

} // namespace halvorine::ui
