#include "contrast_ratio.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine::ui {

namespace {

double linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double ContrastRatio::luminance(double red, double green, double blue) {
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double ContrastRatio::ratio(double red1, double green1, double blue1, double red2, double green2,
                            double blue2) {
    const double a = luminance(red1, green1, blue1);
    const double b = luminance(red2, green2, blue2);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace halvorine::ui
