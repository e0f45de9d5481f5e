#pragma once

#include <cmath>

namespace halvorine::driver {

// A volume control's scalar s in [0, 1] and its level in decibels in
// [-96, 0] are related by dB = s² × 96 − 96; the IO path multiplies by the
// linear gain 10^(dB / 20). All in single precision, as the controls store
// them.
namespace VolumeScale {

inline constexpr float minimumDecibels = -96.0f;
inline constexpr float maximumDecibels = 0.0f;

inline float decibels(float scalar) {
    return scalar * scalar * 96.0f - 96.0f;
}
inline float scalar(float decibels) {
    return std::sqrt((decibels + 96.0f) / 96.0f);
}
inline float gain(float scalar) {
    return std::pow(10.0f, decibels(scalar) / 20.0f);
}

// Clamping that sends NaN to the lower bound, so a conversion never hands
// back NaN.
inline float clampScalar(float value) {
    return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f;
}
inline float clampDecibels(float value) {
    return value >= minimumDecibels ? (value <= maximumDecibels ? value : maximumDecibels) : minimumDecibels;
}

} // namespace VolumeScale
} // namespace halvorine::driver
