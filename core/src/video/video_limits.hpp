#pragma once

namespace halvorine::video {

// The sides every encoder, scaler and received frame must keep to.
constexpr int minSide = 1;
constexpr int maxSide = 4096;

constexpr bool validSide(int side) {
    return side >= minSide && side <= maxSide;
}

} // namespace halvorine::video
