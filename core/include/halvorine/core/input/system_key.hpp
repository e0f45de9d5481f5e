#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorine {

// The twelve named system keys a phone can press. A phone sends one as a key
// action whose value is its wire key, "system." and the raw value.
enum class SystemKey {
    brightnessDown,
    brightnessUp,
    missionControl,
    spotlight,
    dictation,
    focus,
    previous,
    playPause,
    next,
    mute,
    volumeDown,
    volumeUp,
};

template <> struct RawEnum<SystemKey> {
    static constexpr std::array<std::pair<SystemKey, std::string_view>, 12> cases{{
        {SystemKey::brightnessDown, "brightnessDown"},
        {SystemKey::brightnessUp, "brightnessUp"},
        {SystemKey::missionControl, "missionControl"},
        {SystemKey::spotlight, "spotlight"},
        {SystemKey::dictation, "dictation"},
        {SystemKey::focus, "focus"},
        {SystemKey::previous, "previous"},
        {SystemKey::playPause, "playPause"},
        {SystemKey::next, "next"},
        {SystemKey::mute, "mute"},
        {SystemKey::volumeDown, "volumeDown"},
        {SystemKey::volumeUp, "volumeUp"},
    }};
};

namespace systemKey {

inline constexpr std::string_view wirePrefix = "system.";

constexpr std::array<SystemKey, 12> allCases() {
    std::array<SystemKey, 12> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = RawEnum<SystemKey>::cases[i].first;
    }
    return out;
}

// "system." followed by the raw value.
std::string wireKey(SystemKey key);
// The English label looked up in the user's language.
std::string label(SystemKey key);
// The name of the key's symbol image.
std::string_view symbol(SystemKey key);
// "f1"..."f12" give the keys in their order, with any number of leading
// zeros ("f005"); anything else, a sign included, gives none.
std::optional<SystemKey> function(std::string_view name);

} // namespace systemKey
} // namespace halvorine
