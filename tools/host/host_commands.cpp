#include "host_commands.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace halvorine::host_commands {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next word of `rest`, taken off its front.
std::string_view word(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < rest.size() && !isSpace(rest[end])) {
        ++end;
    }
    const std::string_view found = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return found;
}

// The scalar at the front of `text` and its length in bytes; U+FFFD and one
// byte for anything that is not well-formed UTF-8.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, scalar = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, scalar = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, scalar = lead & 0x07, least = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (text.size() < length) {
        return {0xFFFD, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {0xFFFD, 1};
        }
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    if (scalar < least || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return {0xFFFD, 1};
    }
    return {scalar, length};
}

bool isHidden(char32_t scalar) {
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x200E || scalar == 0x200F ||
           (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

} // namespace

const char* const summary = "  pair              open a new pairing invitation\n"
                            "  close             close the open invitation\n"
                            "  allow | deny      answer a paired phone that asks to pair again\n"
                            "  devices           list the paired phones, numbered\n"
                            "  rename N NAME     rename phone N (its number or its identifier)\n"
                            "  revoke N          unpair phone N\n"
                            "  designate N       make phone N the control device\n"
                            "  quit              end hosting and exit\n"
                            "  help              this list\n";

std::optional<Command> parse(std::string_view line) {
    std::string_view rest = line;
    const std::string_view verb = word(rest);
    using Kind = Command::Kind;
    struct Verb {
        std::string_view text;
        Kind kind;
    };
    static constexpr Verb bare[] = {
        {"help", Kind::help}, {"pair", Kind::pair},       {"close", Kind::close}, {"allow", Kind::allow},
        {"deny", Kind::deny}, {"devices", Kind::devices}, {"quit", Kind::quit},
    };
    for (const Verb& v : bare) {
        if (verb == v.text) {
            if (!word(rest).empty()) {
                return std::nullopt;
            }
            return Command{.kind = v.kind, .device = {}, .name = {}};
        }
    }
    static constexpr Verb onDevice[] = {
        {"rename", Kind::rename},
        {"revoke", Kind::revoke},
        {"designate", Kind::designate},
    };
    for (const Verb& v : onDevice) {
        if (verb != v.text) {
            continue;
        }
        Command command{.kind = v.kind, .device = std::string(word(rest)), .name = {}};
        if (command.device.empty()) {
            return std::nullopt;
        }
        if (v.kind != Kind::rename) {
            if (!word(rest).empty()) {
                return std::nullopt;
            }
            return command;
        }
        // The rest of the line is the name; one separating space goes.
        if (!rest.empty() && isSpace(rest.front())) {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            return std::nullopt;
        }
        command.name = std::string(rest);
        return command;
    }
    return std::nullopt;
}

std::optional<DeviceCredential> find(const HostRegistration& registration, std::string_view reference) {
    const auto& devices = registration.devices();
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(reference.data(), reference.data() + reference.size(), number);
    if (error == std::errc() && end == reference.data() + reference.size()) {
        if (number >= 1 && number <= devices.size()) {
            return devices[number - 1];
        }
        return std::nullopt;
    }
    const auto id = Uuid::parse(reference);
    if (!id) {
        return std::nullopt;
    }
    for (const DeviceCredential& device : devices) {
        if (device.id() == *id) {
            return device;
        }
    }
    return std::nullopt;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [scalar, length] = decode(text);
        if (isHidden(scalar)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, scalar <= 0xFF ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(scalar));
            out += escape;
        } else if (scalar == 0xFFFD && length == 1 && static_cast<unsigned char>(text[0]) >= 0x80) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

} // namespace halvorine::host_commands
