#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/platform/avahi_service_advertiser.hpp"
#include "test_services.hpp"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

using testing::env;
using testing::waitUntil;

struct Resolved {
    std::string host;
    std::string port;
    std::string txt;
};

// avahi-browse writes a name's bytes other than letters, digits, "-" and
// "_" as a backslash and three decimal digits.
std::string unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            plain.push_back(text[++i]);
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// The services of `type` that avahi-browse resolves, by name; its parsable
// lines are "=;interface;protocol;name;type;domain;host;address;port;txt".
std::map<std::string, Resolved> browse(const std::string& type) {
    std::map<std::string, Resolved> found;
    // A resolve that never gets its answer (the service went meanwhile, or
    // a loaded daemon dropped it) keeps avahi-browse waiting for ever; the
    // callers ask again.
    FILE* browser = ::popen(("timeout 10 avahi-browse -rpt " + type + " 2>/dev/null").c_str(), "r");
    if (!browser) {
        return found;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, browser)) {
        std::vector<std::string> fields(1);
        for (const char* c = line; *c && *c != '\n'; ++c) {
            if (*c == ';' && fields.size() < 10) {
                fields.emplace_back();
            } else {
                fields.back().push_back(*c);
            }
        }
        if (fields.size() == 10 && fields[0] == "=") {
            found[unescape(fields[3])] = {.host = fields[6], .port = fields[8], .txt = fields[9]};
        }
    }
    ::pclose(browser);
    return found;
}

ServiceRecord testRecord() {
    return {.name = std::string(VemoService::name(Uuid::random())),
            .type = std::string(VemoService::type),
            .port = 4242,
            .txt = {{"name", "Studio " + Uuid::random().lowerText().substr(0, 8)}, {"version", "6"}}};
}

class AvahiServiceAdvertiserTest : public ::testing::Test {
  protected:
    void SetUp() override { HALVORINE_NEED_SERVICE("HALVORINE_AVAHI", "avahi-daemon"); }
};

TEST_F(AvahiServiceAdvertiserTest, BrowsersResolveTheServiceUntilItIsWithdrawn) {
    const ServiceRecord record = testRecord();
    AvahiServiceAdvertiser advertiser;
    auto advertisement = advertiser.advertise(record);
    ASSERT_NE(advertisement, nullptr);

    Resolved resolved;
    ASSERT_TRUE(waitUntil([&] {
        const auto found = browse(record.type);
        const auto it = found.find(record.name);
        if (it != found.end()) {
            resolved = it->second;
        }
        return it != found.end();
    })) << record.name
        << " was never resolved";
    EXPECT_EQ(resolved.port, "4242");
    EXPECT_NE(resolved.txt.find("\"name=" + record.txt[0].second + "\""), std::string::npos) << resolved.txt;
    EXPECT_NE(resolved.txt.find("\"version=6\""), std::string::npos) << resolved.txt;

    advertisement.reset();
    EXPECT_TRUE(waitUntil([&] { return !browse(record.type).contains(record.name); }))
        << record.name << " is still announced after its handle was destroyed";
}

// Two hosts that chose the same name are both found; the later one under
// Avahi's alternative. (Records that agree in every field are one service to
// mDNS, so the second differs in its port.)
TEST_F(AvahiServiceAdvertiserTest, TakenNameIsAnnouncedUnderAnAlternative) {
    const ServiceRecord record = testRecord();
    ServiceRecord other = record;
    other.port = 4243;
    AvahiServiceAdvertiser first;
    AvahiServiceAdvertiser second;
    auto firstAdvertisement = first.advertise(record);
    ASSERT_TRUE(waitUntil([&] { return browse(record.type).contains(record.name); }));
    auto secondAdvertisement = second.advertise(other);

    EXPECT_TRUE(waitUntil([&] { return browse(record.type).contains(record.name + " #2"); }))
        << "no alternative name for the second " << record.name;
    const auto found = browse(record.type);
    ASSERT_TRUE(found.contains(record.name));
    EXPECT_EQ(found.at(record.name).port, "4242");
}

// Avahi's client finds its bus only through the environment, read once per
// process: each case runs in a fresh process of its own. An alarm turns a
// hang into a failure.
TEST_F(AvahiServiceAdvertiserTest, WithoutTheDaemonAdvertisingNeitherThrowsNorBlocks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::string systemBus;
    };
    const Case cases[] = {
        {.name = "a bus without avahi-daemon", .systemBus = env("HALVORINE_BARE_DBUS_ADDRESS")},
        {.name = "no system bus", .systemBus = "unix:path=" + env("HALVORINE_STATE_DIR") + "/no-such-bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::alarm(20);
                ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.systemBus.c_str(), 1);
                AvahiServiceAdvertiser advertiser;
                auto advertisement = advertiser.advertise(testRecord());
                const bool handed = advertisement != nullptr;
                advertisement.reset();
                std::_Exit(handed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace halvorine
