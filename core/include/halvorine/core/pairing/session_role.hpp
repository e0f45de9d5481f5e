#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvorine {

// What an authenticated session may do: the controller drives input, power
// and the microphone; an observer only watches.
enum class SessionRole { controller, observer };

template <> struct RawEnum<SessionRole> {
    static constexpr std::array<std::pair<SessionRole, std::string_view>, 2> cases{{
        {SessionRole::controller, "controller"},
        {SessionRole::observer, "observer"},
    }};
};

} // namespace halvorine
