// The headless host's commands: what a typed line asks for, which phone a
// reference names, and names from phones written so a terminal shows them
// as text.
#include "host_commands.hpp"

#include <gtest/gtest.h>

namespace halvorine::host_commands {
namespace {

using Kind = Command::Kind;

TEST(HostCommands, ReadsEachCommandWithItsArguments) {
    struct Case {
        const char* line;
        std::optional<Kind> kind;
        std::string device = "";
        std::string name = "";
    };
    const Case cases[] = {
        {.line = "pair", .kind = Kind::pair},
        {.line = "  allow \r", .kind = Kind::allow},
        {.line = "deny", .kind = Kind::deny},
        {.line = "revoke 2", .kind = Kind::revoke, .device = "2"},
        {.line = "designate 8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C",
         .kind = Kind::designate,
         .device = "8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"},
        // The name is the rest of the line, inner and outer spaces and all:
        // trimming is the registry's rule, not the console's.
        {.line = "rename 1 Desk  Phone ", .kind = Kind::rename, .device = "1", .name = "Desk  Phone "},
        {.line = "rename 1  x", .kind = Kind::rename, .device = "1", .name = " x"},
        {.line = "", .kind = std::nullopt},
        {.line = "   ", .kind = std::nullopt},
        {.line = "pair now", .kind = std::nullopt},
        {.line = "revoke", .kind = std::nullopt},
        {.line = "revoke 1 2", .kind = std::nullopt},
        {.line = "rename 1", .kind = std::nullopt},
        {.line = "rename 1 ", .kind = std::nullopt},
        {.line = "PAIR", .kind = std::nullopt},
        {.line = "unpair 1", .kind = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        const auto command = parse(c.line);
        ASSERT_EQ(command.has_value(), c.kind.has_value());
        if (command) {
            EXPECT_EQ(command->kind, *c.kind);
            EXPECT_EQ(command->device, c.device);
            EXPECT_EQ(command->name, c.name);
        }
    }
}

TEST(HostCommands, FindsAPhoneByItsNumberOrItsIdentifier) {
    const Uuid first = *Uuid::parse("D0000000-0000-4000-8000-000000000001");
    const Uuid second = *Uuid::parse("D0000000-0000-4000-8000-0000000000AB");
    const HostRegistration registration(Uuid::random(),
                                        {DeviceCredential(first, "One", std::string(32, 'a'), 1),
                                         DeviceCredential(second, "Two", std::string(32, 'b'), 2)});
    struct Case {
        const char* reference;
        std::optional<Uuid> found;
    };
    const Case cases[] = {
        {"1", first},
        {"2", second},
        {"d0000000-0000-4000-8000-0000000000ab", second},
        {"0", std::nullopt},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"1x", std::nullopt},
        {"D0000000-0000-4000-8000-000000000009", std::nullopt},
        {"One", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto device = find(registration, c.reference);
        ASSERT_EQ(device.has_value(), c.found.has_value());
        if (device) {
            EXPECT_EQ(device->id(), *c.found);
        }
    }
}

TEST(HostCommands, NamesReachTheTerminalAsTextOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain and accented", "Jisoo's 아이폰 é", "Jisoo's 아이폰 é"},
        {"an escape sequence", "Phone\x1b]0;owned\x07", "Phone\\x1B]0;owned\\x07"},
        {"a line break and a carriage return", "a\nb\rc", "a\\x0Ab\\x0Dc"},
        {"DEL and a C1 control",
         "a\x7f"
         "b\xc2\x9b"
         "c",
         "a\\x7Fb\\x9Bc"},
        {"a right-to-left override",
         "abc\xe2\x80\xae"
         "fdp.exe",
         "abc\\u202Efdp.exe"},
        {"an isolate", "x\xe2\x81\xa6y", "x\\u2066y"},
        {"bytes that are not UTF-8", "a\xff\xc3", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an over-long encoding of a slash", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.text), c.shown);
    }
}

} // namespace
} // namespace halvorine::host_commands
