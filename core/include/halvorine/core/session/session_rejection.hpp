#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvorine {

// Why the host turned a session away. Sent as a bare JSON string; the phone
// is never told which part of its authentication failed.
enum class SessionRejection { full, alreadyConnected, unauthorized };

template <> struct RawEnum<SessionRejection> {
    static constexpr std::array<std::pair<SessionRejection, std::string_view>, 3> cases{{
        {SessionRejection::full, "full"},
        {SessionRejection::alreadyConnected, "alreadyConnected"},
        {SessionRejection::unauthorized, "unauthorized"},
    }};
};

} // namespace halvorine
