#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvorine {

// When the host keeps the machine from idle sleep. The power message and the
// "hostPowerPolicy" setting carry the raw value as a bare string.
enum class KeepAwakePolicy { off, whileConnected, whileAvailable };

template <> struct RawEnum<KeepAwakePolicy> {
    static constexpr std::array<std::pair<KeepAwakePolicy, std::string_view>, 3> cases{{
        {KeepAwakePolicy::off, "off"},
        {KeepAwakePolicy::whileConnected, "whileConnected"},
        {KeepAwakePolicy::whileAvailable, "whileAvailable"},
    }};
};

inline constexpr std::array<KeepAwakePolicy, 3> allKeepAwakePolicies{
    KeepAwakePolicy::off, KeepAwakePolicy::whileConnected, KeepAwakePolicy::whileAvailable};

// The one rule for holding the power assertion. Nothing is kept awake while
// the host is not available.
constexpr bool preventsSleep(KeepAwakePolicy policy, bool available, bool connected) {
    return available && (policy == KeepAwakePolicy::whileAvailable ||
                         (policy == KeepAwakePolicy::whileConnected && connected));
}

} // namespace halvorine
