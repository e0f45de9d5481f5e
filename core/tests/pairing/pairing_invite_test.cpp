#include "halvorine/core/base/base64.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace halvorine::testing;

constexpr Date now = 800000000;

PairingInvite sample() {
    return PairingInvite(uuid("A0000000-0000-4000-8000-000000000001"), "Desk", "desk.local", 50123,
                         uuid("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), std::string(secretB), now + 120);
}

std::optional<RegistrationError::Code> failureOf(std::string_view link, Date at = now) {
    try {
        PairingInvite::decode(link, at);
    } catch (const RegistrationError& e) {
        return e.code();
    }
    return std::nullopt;
}

std::string linkOf(const json::Value& object) {
    return std::string(PairingInvite::prefix) + base64::encodeUrl(json::dump(object));
}

TEST(PairingInvite, LinkReadsBackAsTheSameInvitation) {
    const PairingInvite invite = sample();
    const std::string link = invite.encoded();
    EXPECT_TRUE(link.starts_with("halvorine://pair/"));
    EXPECT_EQ(link.find_first_of("=+/\n", PairingInvite::prefix.size()), std::string::npos);
    EXPECT_EQ(PairingInvite::decode(link, now), invite);

    const json::Value object = json::parse(*base64::decodeUrl(link.substr(PairingInvite::prefix.size())));
    EXPECT_EQ(object, json::Value::parse(R"({"v":1,"h":"A0000000-0000-4000-8000-000000000001","n":"Desk",
        "a":"desk.local","p":50123,"s":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
        "k":"fedcba9876543210fedcba9876543210","e":800000120})"));
    EXPECT_EQ(invite.identity(), "Halvorine-pair-1b4e28ba-2fa1-11d2-883f-0016d3cca427");
}

TEST(PairingInvite, LongNamesAreCutToEightyCharactersAndStillRead) {
    PairingInvite invite = sample();
    invite = PairingInvite(invite.hostID, accented(100), invite.address, invite.port, invite.sessionID,
                           invite.secret, invite.expiresAt);
    EXPECT_EQ(invite.name, accented(80));
    EXPECT_EQ(PairingInvite::decode(invite.encoded(), now).name, accented(80));
}

TEST(PairingInvite, LinkLengthIsLimitedBeforeDecoding) {
    // Unknown keys are ignored, so a filler key sizes an otherwise good link.
    auto linkOfLength = [](std::size_t length) {
        json::Value object = sample().toJson();
        object["x"] = "";
        const std::size_t bare = linkOf(object).size();
        // Each 3 JSON bytes add 4 link characters; pick the filler that lands
        // exactly on `length`.
        for (std::size_t filler = (length - bare) * 3 / 4 - 3; filler < length; ++filler) {
            object["x"] = std::string(filler, 'x');
            if (const std::string link = linkOf(object); link.size() == length) {
                return link;
            }
        }
        ADD_FAILURE() << "no filler gives " << length;
        return std::string();
    };
    EXPECT_EQ(failureOf(linkOfLength(4096)), std::nullopt);
    EXPECT_EQ(failureOf(linkOfLength(4097)), RegistrationError::Code::invalidInvite);
}

TEST(PairingInvite, PaddedAndUnpaddedFormsBothRead) {
    const std::string link = sample().encoded();
    ASSERT_NE(link.size() % 4, 0u) << "pick a sample whose base64 needs padding";
    const std::string payload = link.substr(PairingInvite::prefix.size());
    const std::string padded = link + std::string((4 - payload.size() % 4) % 4, '=');
    EXPECT_EQ(PairingInvite::decode(padded, now), sample());
}

TEST(PairingInvite, MalformedLinksAreInvalid) {
    const std::string link = sample().encoded();
    const std::string payload = link.substr(PairingInvite::prefix.size());
    std::string scheme = link;
    scheme.replace(0, 9, "HALVORINE");
    // Cut to a multiple of 4 and add one character: no padding can mend that.
    const std::string remainderOne =
        std::string(PairingInvite::prefix) + payload.substr(0, payload.size() / 4 * 4) + "A";
    struct Case {
        const char* what;
        std::string link;
    };
    const Case cases[] = {
        {.what = "scheme in capitals", .link = scheme},
        {.what = "other path", .link = "halvorine://pairing/" + payload},
        {.what = "prefix only", .link = std::string(PairingInvite::prefix)},
        {.what = "length leaves remainder 1", .link = remainderOne},
        {.what = "white space inside", .link = link.substr(0, 30) + " " + link.substr(30)},
        {.what = "not base64", .link = std::string(PairingInvite::prefix) + "!!!!"},
        {.what = "not JSON",
         .link = std::string(PairingInvite::prefix) + base64::encodeUrl(asBytes("hello"))},
        {.what = "JSON array", .link = linkOf(json::Value::array())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.link), RegistrationError::Code::invalidInvite);
    }
}

TEST(PairingInvite, FieldsAreCheckedEvenBeforeExpiry) {
    struct Case {
        const char* what;
        const char* key;
        json::Value value;
        bool valid;
    };
    const Case cases[] = {
        {.what = "version 2", .key = "v", .value = 2, .valid = false},
        {.what = "version as text", .key = "v", .value = "1", .valid = false},
        {.what = "port 0", .key = "p", .value = 0, .valid = false},
        {.what = "port 65536", .key = "p", .value = 65536, .valid = false},
        {.what = "port 65535", .key = "p", .value = 65535, .valid = true},
        {.what = "empty name", .key = "n", .value = "", .valid = false},
        {.what = "81-character name", .key = "n", .value = accented(81), .valid = false},
        {.what = "80-character name", .key = "n", .value = accented(80), .valid = true},
        {.what = "31-digit secret", .key = "k", .value = std::string(secretB.substr(1)), .valid = false},
        {.what = "address with a space", .key = "a", .value = "desk local", .valid = false},
        {.what = "IPv6 address with zone", .key = "a", .value = "fe80::1%en0", .valid = true},
        {.what = "host identifier missing", .key = "h", .value = nullptr, .valid = false},
        {.what = "expiry as text", .key = "e", .value = "800000120", .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json::Value object = sample().toJson();
        if (c.value.is_null()) {
            object.erase(c.key);
        } else {
            object[c.key] = c.value;
        }
        const auto failure = failureOf(linkOf(object));
        if (c.valid) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            EXPECT_EQ(failure, RegistrationError::Code::invalidInvite);
        }
    }
}

TEST(PairingInvite, OnlyCurrentInvitationsRead) {
    struct Case {
        double ahead; // expiresAt - now
        bool current;
    };
    const Case cases[] = {{.ahead = -1, .current = false},   {.ahead = 0, .current = false},
                          {.ahead = 0.001, .current = true}, {.ahead = 120, .current = true},
                          {.ahead = 180, .current = true},   {.ahead = 180.001, .current = false},
                          {.ahead = 181, .current = false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        const PairingInvite invite = sample();
        const std::string link = invite.encoded();
        const auto failure = failureOf(link, invite.expiresAt - c.ahead);
        if (c.current) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            EXPECT_EQ(failure, RegistrationError::Code::expiredInvite);
        }
    }
}

} // namespace
} // namespace halvorine
