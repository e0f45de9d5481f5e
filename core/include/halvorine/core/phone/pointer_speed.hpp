#pragma once

// The curve between the pointer-speed slider and the pointer gain: the lower
// part of the slider is the gain itself, the upper part spreads the
// remaining gains over what is left of the slider.
namespace halvorine::PointerSpeed {

inline constexpr double minimum = 0.6;
inline constexpr double standard = 1.8;
inline constexpr double maximum = 6.4;
inline constexpr double sliderMinimum = 0.6;
inline constexpr double sliderMaximum = 3.2;

// Limited to minimum...maximum; not finite gives standard.
double clamped(double gain);
double gain(double position);
double position(double gain);

} // namespace halvorine::PointerSpeed
