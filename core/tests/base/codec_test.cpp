#include "halvorine/core/base/base64.hpp"
#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace halvorine {
namespace {

struct Sample {
    std::int64_t count = 0;
    double amount = 0;
    bool flag = false;
    std::optional<std::string> note;

    static Sample fromJson(const json::Value& v) {
        const json::Object o(v);
        return {o.required<std::int64_t>("count"), o.required<double>("amount"), o.required<bool>("flag"),
                o.optional<std::string>("note")};
    }
    json::Value toJson() const {
        return json::Builder()
            .set("count", count)
            .set("amount", amount)
            .set("flag", flag)
            .set("note", note)
            .build();
    }
};

TEST(Json, StrictTypes) {
    struct Case {
        const char* text;
        bool decodes;
    };
    const Case cases[] = {
        // a double written without fraction
        {.text = R"({"count":1,"amount":0,"flag":true})", .decodes = true},
        // null optional is absent
        {.text = R"({"count":1,"amount":0.5,"flag":false,"note":null})", .decodes = true},
        // fraction is no integer
        {.text = R"({"count":1.5,"amount":0,"flag":true})", .decodes = false},
        {.text = R"({"count":1.0,"amount":0,"flag":true})", .decodes = false},
        // a bool is no number
        {.text = R"({"count":true,"amount":0,"flag":true})", .decodes = false},
        {.text = R"({"count":1,"amount":true,"flag":true})", .decodes = false},
        // a number is no bool
        {.text = R"({"count":1,"amount":0,"flag":1})", .decodes = false},
        {.text = R"({"count":"1","amount":0,"flag":true})", .decodes = false},
        // null required
        {.text = R"({"count":null,"amount":0,"flag":true})", .decodes = false},
        // missing required
        {.text = R"({"amount":0,"flag":true})", .decodes = false},
        // present optional of wrong type
        {.text = R"({"count":1,"amount":0,"flag":true,"note":5})", .decodes = false},
        // out of range
        {.text = R"({"count":18446744073709551615,"amount":0,"flag":true})", .decodes = false},
        {.text = R"([1,2])", .decodes = false},
        {.text = R"({"count":1,"amount":0,"flag":true} x)", .decodes = false},
        {.text = "", .decodes = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::tryDecode<Sample>(asBytes(c.text)).has_value(), c.decodes);
    }
}

TEST(Json, OptionalsAreLeftOutAndNonFiniteCannotBeWritten) {
    EXPECT_EQ(json::dumpText(json::from(Sample{2, 0.25, true, std::nullopt})),
              R"({"amount":0.25,"count":2,"flag":true})");
    EXPECT_THROW(json::encode(Sample{1, std::numeric_limits<double>::infinity(), true, {}}), json::Error);
    EXPECT_THROW(json::encode(Sample{1, std::nan(""), true, {}}), json::Error);
    EXPECT_EQ(json::as<std::string>(json::parse(R"("a\/b")")), "a/b");
}

// `depth` arrays and objects inside one another, alternating, around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "1") {
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += i % 2 == 0 ? "[" : "{\"a\":";
        close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    return open + inner + close;
}

TEST(Json, NestingIsBoundedBeforeAnythingIsBuilt) {
    const std::size_t limit = json::maxDepth;
    struct Case {
        std::string name;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {.name = "at the limit", .text = nested(limit), .parses = true},
        {.name = "one beyond", .text = nested(limit + 1), .parses = false},
        {.name = "objects only, one beyond", .text = std::string(limit + 1, '{'), .parses = false},
        {.name = "a thousand, closed", .text = nested(1000), .parses = false},
        // Side by side is not inside.
        {.name = "many siblings at the limit",
         .text = "[" + nested(limit - 1) + "," + nested(limit - 1) + "]",
         .parses = true},
        // Brackets in strings, escaped quotes included, are text.
        {.name = "brackets in a string", .text = nested(limit, R"("[[[[{{{{\"[[[[[[[[[[")"), .parses = true},
        {.name = "closing brackets in a string",
         .text = R"(["]]]]]]]]]]]]",)" + nested(limit) + "]",
         .parses = false},
        // A string ending in an escaped backslash ends at the next quote.
        {.name = "after an escaped backslash", .text = R"(["\\",)" + nested(limit) + "]", .parses = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parses) {
            EXPECT_NO_THROW(json::parse(c.text));
        } else {
            EXPECT_THROW(json::parse(c.text), json::Error);
        }
    }
}

TEST(Base64, StrictStandardForm) {
    const std::pair<std::string, std::string> known[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
    for (const auto& [plain, encoded] : known) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(base64::encode(asBytes(plain)), encoded);
        const auto decoded = base64::decode(encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(asText(*decoded), plain);
    }
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9v ", "Z===", "-_8=", "Zm=v", "===="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64::decode(bad));
    }
}

TEST(Base64, UrlFormHasNoPadding) {
    EXPECT_EQ(base64::encodeUrl(asBytes("\xfb\xff")), "-_8");
    ASSERT_TRUE(base64::decodeUrl("-_8"));
    EXPECT_EQ(asText(*base64::decodeUrl("-_8")), "\xfb\xff");
    EXPECT_FALSE(base64::decodeUrl("+/8"));
    EXPECT_FALSE(base64::decodeUrl("Z"));
}

TEST(Uuid, RandomVersion4AndBothCases) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        EXPECT_EQ(Uuid::parse(id.upperText()), id);
        EXPECT_EQ(Uuid::parse(id.lowerText()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    const auto id = Uuid::parse("e621e1f8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->upperText(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(id->lowerText(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Uuid::parse(bad));
    }
}

TEST(Date, CountsFromTheStartOf2001) {
    EXPECT_EQ(date::fromUnix(978307200.0), 0.0);
    EXPECT_GT(date::now(), 8e8); // after 2026
}

} // namespace
} // namespace halvorine
