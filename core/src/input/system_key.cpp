#include "halvorine/core/input/system_key.hpp"

#include "halvorine/core/base/localization.hpp"

#include <algorithm>

namespace halvorine::systemKey {
namespace {

struct Row {
    const char* label;
    std::string_view symbol;
};

// In the order of the cases.
constexpr std::array<Row, 12> kRows{{
    {"Decrease Mac brightness", "sun.min"},
    {"Increase Mac brightness", "sun.max"},
    {"Mission Control", "rectangle.3.group"},
    {"Spotlight", "magnifyingglass"},
    {"Mac Dictation", "mic"},
    {"Mac Focus", "moon"},
    {"Previous track", "backward.end"},
    {"Play or pause", "playpause"},
    {"Next track", "forward.end"},
    {"Mute Mac", "speaker.slash"},
    {"Decrease Mac volume", "speaker.wave.1"},
    {"Increase Mac volume", "speaker.wave.3"},
}};

const Row& row(SystemKey key) {
    return kRows[static_cast<std::size_t>(key)];
}

} // namespace

std::string wireKey(SystemKey key) {
    return std::string(wirePrefix) + std::string(rawValue(key));
}

std::string label(SystemKey key) {
    return VemoLocalization::text(row(key).label);
}

std::string_view symbol(SystemKey key) {
    return row(key).symbol;
}

std::optional<SystemKey> function(std::string_view name) {
    if (name.size() < 2 || name[0] != 'f') {
        return std::nullopt;
    }
    // Leading zeros are as good as none, so the digit count says nothing:
    // read every digit and stop counting once the value is past the keys.
    int number = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = std::min(number * 10 + (c - '0'), 13);
    }
    if (number < 1 || number > 12) {
        return std::nullopt;
    }
    return allCases()[static_cast<std::size_t>(number - 1)];
}

} // namespace halvorine::systemKey
