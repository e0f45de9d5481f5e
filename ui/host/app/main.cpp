// halvorine: the application. One host engine on a thread of its own, the
// controller the windows see it through, the main window and the tray menu.
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/runtime/host_runtime.hpp"
#include "halvorine/ui/host/capture_exclusion.hpp"
#include "halvorine/ui/host/command_line.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_shell.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/host/single_instance.hpp"
#include "halvorine/ui/shared/application_style.hpp"
#include "halvorine/ui/shared/brand_icons.hpp"
#include "host_window_side.hpp"

#include <QApplication>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace halvorine;
using namespace halvorine::ui;

namespace {

// SIGINT and SIGTERM end the application as its Quit item does; the handler
// only writes a byte that the event loop reads.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

int run(QApplication& app, bool verbose) {
    SingleInstance instance;
    if (!instance.claim()) {
        // The running one brings its window forward.
        return 0;
    }
    // Before any window exists: every one of them stays out of the stream.
    const std::string_view excluded = HostRuntime::captureExclusionProperty();
    CaptureExclusion exclusion{QByteArray(excluded.data(), qsizetype(excluded.size()))};

    HostRuntime runtime({.verbose = verbose});
    HostWindowSide side(runtime);
    HostShell shell(side.controller, side.presentation, side.settings, side.engine, {});
    bool shutDown = false;
    QObject::connect(&shell, &HostShell::finished, &app, [&] {
        shutDown = true;
        QApplication::quit();
    });
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &HostShell::openMainWindow);

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &shell, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        shell.quit();
    });
    shell.openMainWindow();
    const int code = QApplication::exec();
    // Whatever ended the loop, hosting ends here if quit() did not end it.
    runtime.stop(shutDown);
    runtime.wait();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<EarlyAnswer> answer = answerBeforeStart(argc, argv)) {
        std::fputs(answer->text.c_str(), answer->failed ? stderr : stdout);
        return answer->exitCode;
    }
    // Before any thread starts: frame-sized buffers stay with the process.
    MallocPolicy::useProgramsPolicy();
    // The process holds every paired phone's key and, while pairing, the
    // invitation's: no core file may carry them to disk.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // An X server, sound server or phone that goes away must end only its
    // own connection.
    std::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const bool verbose = verboseRequested(argc, argv);
    QApplication app(argc, argv);
    useApplicationStyle();
    QApplication::setApplicationName(QStringLiteral("Halvorine"));
    QApplication::setDesktopFileName(QStringLiteral("app.halvorine.Halvorine"));
    QApplication::setWindowIcon(applicationIcon());
    // The shell decides: without a tray, closing the window quits, after the
    // host has shut down.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return run(app, verbose);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvorine: %s\n", error.what());
        return 1;
    }
}
