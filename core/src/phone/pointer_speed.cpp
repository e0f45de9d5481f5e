#include "halvorine/core/phone/pointer_speed.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine::PointerSpeed {

double clamped(double g) {
    return std::isfinite(g) ? std::clamp(g, minimum, maximum) : standard;
}

double gain(double p) {
    if (!std::isfinite(p)) {
        return standard;
    }
    p = std::clamp(p, sliderMinimum, sliderMaximum);
    if (p <= standard) {
        return p;
    }
    return standard + (p - standard) * (maximum - standard) / (sliderMaximum - standard);
}

double position(double g) {
    g = clamped(g);
    if (g <= standard) {
        return g;
    }
    return standard + (g - standard) * (sliderMaximum - standard) / (maximum - standard);
}

} // namespace halvorine::PointerSpeed
