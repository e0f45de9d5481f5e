#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace halvorine {

// One input action from the controlling phone.
struct RemoteInput {
    enum class Action { move, buttonDown, buttonUp, scroll, text, key, releaseAll };

    Action action = Action::move;
    double x = 0; // pointer movement for move, scroll amount for scroll
    double y = 0;
    std::string value; // text, key name, or button ("right" is the secondary one)
    std::vector<std::string> modifiers;

    static constexpr double maxAmount = 10000;
    static constexpr std::size_t maxValueUtf16 = 4096;
    static constexpr std::size_t maxModifiers = 4;

    // Finite amounts within ±10000, a value of at most 4096 UTF-16 units and
    // at most four modifiers.
    bool isValid() const;

    static RemoteInput fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const RemoteInput&, const RemoteInput&) = default;
};

template <> struct RawEnum<RemoteInput::Action> {
    using A = RemoteInput::Action;
    static constexpr std::array<std::pair<A, std::string_view>, 7> cases{{
        {A::move, "move"},
        {A::buttonDown, "buttonDown"},
        {A::buttonUp, "buttonUp"},
        {A::scroll, "scroll"},
        {A::text, "text"},
        {A::key, "key"},
        {A::releaseAll, "releaseAll"},
    }};
};

} // namespace halvorine
