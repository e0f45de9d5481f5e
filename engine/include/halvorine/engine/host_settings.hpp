#pragma once

#include "halvorine/core/base/raw_enum.hpp"
#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/ports/settings_store.hpp"

#include <optional>
#include <string>
#include <variant>

// The host's stored settings: their keys, and how a stored value is read.
// A value that is absent, of another type or not one of the choices reads
// as the default, so a hand-edited file never keeps the host from starting.
namespace halvorine::host_settings {

inline constexpr const char* hostEnabled = "hostEnabled";
inline constexpr const char* videoQuality = "videoQuality";
inline constexpr const char* pointerScale = "pointerScale";
inline constexpr const char* powerPolicy = "hostPowerPolicy";

template <class T> std::optional<T> stored(const SettingsStore& settings, const std::string& key) {
    const auto value = settings.value(key);
    if (!value || !std::holds_alternative<T>(*value)) {
        return std::nullopt;
    }
    return std::get<T>(*value);
}

template <TextEnum E> std::optional<E> storedChoice(const SettingsStore& settings, const std::string& key) {
    const auto text = stored<std::string>(settings, key);
    return text ? fromRawValue<E>(*text) : std::nullopt;
}

inline VideoQuality storedVideoQuality(const SettingsStore& settings) {
    return storedChoice<VideoQuality>(settings, videoQuality).value_or(VideoQuality::sharp);
}

inline double storedPointerScale(const SettingsStore& settings) {
    const auto scale = stored<double>(settings, pointerScale);
    return scale && PointerAppearance::valid(*scale) ? *scale : PointerAppearance::range.lowerBound;
}

inline KeepAwakePolicy storedPowerPolicy(const SettingsStore& settings) {
    return storedChoice<KeepAwakePolicy>(settings, powerPolicy).value_or(KeepAwakePolicy::whileConnected);
}

} // namespace halvorine::host_settings
