#pragma once

#include "halvorine/core/pairing/host_registration.hpp"

#include <optional>
#include <string>
#include <string_view>

// What a person types into halvorine-host's standard input, and how the
// host shows names it did not choose itself.
namespace halvorine::host_commands {

struct Command {
    enum class Kind { help, pair, close, allow, deny, devices, rename, revoke, designate, quit };
    Kind kind = Kind::help;
    // The device a command acts on: its number in the list, or its
    // identifier.
    std::string device;
    // The new name of `rename`, as typed: the registry trims it.
    std::string name;
};

// The commands, one per line, for the usage text.
extern const char* const summary;

// One line, without its line break. None for anything that is not a
// command with the arguments it needs; a blank line is no command either.
std::optional<Command> parse(std::string_view line);

// The paired device `reference` names: its number in the registry's order,
// counted from 1, or its identifier in either case.
std::optional<DeviceCredential> find(const HostRegistration& registration, std::string_view reference);

// `text` made safe to write to a terminal: control characters (C0, DEL,
// C1) and the characters that reorder text are written as escapes, and
// bytes that are not UTF-8 as U+FFFD. A phone chooses its own name; it must
// not be able to move the cursor, retitle the window or hide what follows.
std::string printable(std::string_view text);

} // namespace halvorine::host_commands
