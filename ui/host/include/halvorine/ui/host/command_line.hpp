#pragma once

#include <optional>
#include <string>

namespace halvorine::ui {

// What `halvorine` answers before it makes its application object: --help
// and --version print their text and end the program; without a display to
// show the window on it says so in one line, where the toolkit would abort
// with advice to reinstall. Anything else is left to the toolkit, which
// takes its own options (-platform, -display, ...).
struct EarlyAnswer {
    int exitCode = 0;
    // Printed as it is, on standard error when `failed`.
    std::string text;
    bool failed = false;
};

std::optional<EarlyAnswer> answerBeforeStart(int argc, const char* const* argv);

// --verbose: each phone's video report also goes to standard error, as the
// headless host's option does; the journal has it either way.
bool verboseRequested(int argc, const char* const* argv);

} // namespace halvorine::ui
